// Template execution: walks the tree with a dot value, variables and functions.
#include <algorithm>

#include "cli/template/node.h"
#include "cli/template/template.h"

namespace cli::tmpl {
namespace {

base::Error CompareError(const Value& a, const Value& b) {
  return base::NewError("incompatible types for comparison: " + a.TypeName() + " and " +
                        b.TypeName());
}

bool BasicKind(const Value& v) {
  return v.kind() == Value::Kind::kBool || v.kind() == Value::Kind::kInt ||
         v.kind() == Value::Kind::kString || v.kind() == Value::Kind::kNil;
}

base::Error Equal(const Value& a, const Value& b, bool* out) {
  if (!BasicKind(a) || !BasicKind(b)) return CompareError(a, b);
  if (a.kind() != b.kind()) {
    if (a.is_nil() || b.is_nil()) {
      *out = false;
      return {};
    }
    return CompareError(a, b);
  }
  switch (a.kind()) {
    case Value::Kind::kNil:
      *out = true;
      break;
    case Value::Kind::kBool:
      *out = a.bool_value() == b.bool_value();
      break;
    case Value::Kind::kInt:
      *out = a.int_value() == b.int_value();
      break;
    default:
      *out = a.string_value() == b.string_value();
      break;
  }
  return {};
}

base::Error Less(const Value& a, const Value& b, bool* out) {
  if (a.kind() != b.kind()) return CompareError(a, b);
  if (a.kind() == Value::Kind::kInt) {
    *out = a.int_value() < b.int_value();
  } else if (a.kind() == Value::Kind::kString) {
    *out = a.string_value() < b.string_value();
  } else {
    return base::NewError("invalid type for comparison");
  }
  return {};
}

base::Error ArgCount(std::string_view fn, const std::vector<Value>& args, std::size_t want) {
  if (args.size() == want) return {};
  return base::NewError("wrong number of args for " + std::string(fn) + ": want " +
                        std::to_string(want) + " got " + std::to_string(args.size()));
}

// Built-in functions other than the short-circuiting and/or.
base::Error CallBuiltin(std::string_view name, const std::vector<Value>& args, Value* out,
                        bool* found) {
  *found = true;
  base::Error err;
  if (name == "not") {
    if (err = ArgCount(name, args, 1); !err.ok()) return err;
    *out = !args[0].Truth();
  } else if (name == "len") {
    if (err = ArgCount(name, args, 1); !err.ok()) return err;
    const Value& v = args[0];
    switch (v.kind()) {
      case Value::Kind::kString:
        *out = static_cast<std::int64_t>(v.string_value().size());
        break;
      case Value::Kind::kList:
        *out = static_cast<std::int64_t>(v.list().size());
        break;
      case Value::Kind::kMap:
        *out = static_cast<std::int64_t>(v.map().size());
        break;
      default:
        return base::NewError("error calling len: len of type " + v.TypeName());
    }
  } else if (name == "index") {
    if (args.empty()) return ArgCount(name, args, 1);
    Value v = args[0];
    for (std::size_t i = 1; i < args.size(); ++i) {
      const Value& key = args[i];
      if (v.kind() == Value::Kind::kList && key.kind() == Value::Kind::kInt) {
        if (key.int_value() < 0 || static_cast<std::size_t>(key.int_value()) >= v.list().size()) {
          return base::NewError("error calling index: index out of range: " +
                                std::to_string(key.int_value()));
        }
        v = v.list()[static_cast<std::size_t>(key.int_value())];
      } else if (v.kind() == Value::Kind::kMap && key.kind() == Value::Kind::kString) {
        auto it = v.map().find(key.string_value());
        v = it == v.map().end() ? Value() : it->second;
      } else {
        return base::NewError("error calling index: can't index item of type " + v.TypeName());
      }
    }
    *out = v;
  } else if (name == "eq" || name == "ne") {
    if (args.size() < 2) return ArgCount(name, args, 2);
    bool result = false;
    for (std::size_t i = 1; i < args.size() && !result; ++i) {
      if (err = Equal(args[0], args[i], &result); !err.ok()) return err;
      if (name == "ne") break;
    }
    *out = name == "eq" ? result : !result;
  } else if (name == "lt" || name == "le" || name == "gt" || name == "ge") {
    if (err = ArgCount(name, args, 2); !err.ok()) return err;
    bool less = false, equal = false;
    if (err = Less(args[0], args[1], &less); !err.ok()) return err;
    if (err = Equal(args[0], args[1], &equal); !err.ok()) return err;
    if (name == "lt") *out = less;
    if (name == "le") *out = less || equal;
    if (name == "gt") *out = !less && !equal;
    if (name == "ge") *out = !less;
  } else if (name == "print") {
    std::string text;
    for (std::size_t i = 0; i < args.size(); ++i) {
      bool strings = args[i].kind() == Value::Kind::kString ||
                     (i > 0 && args[i - 1].kind() == Value::Kind::kString);
      if (i > 0 && !strings) text += ' ';
      text += args[i].Print();
    }
    *out = std::move(text);
  } else {
    *found = false;
  }
  return {};
}

class Executor {
 public:
  Executor(const std::string& name, Writer* out, const FuncMap& funcs)
      : name_(name), out_(out), funcs_(funcs) {}

  base::Error Run(const Node& root, const Value& data) {
    vars_.push_back({"$", data});
    return Walk(root, data);
  }

 private:
  base::Error Fail(int line, const std::string& at, const base::Error& cause) const {
    return base::NewError("template: " + name_ + ":" + std::to_string(line) + ": executing \"" +
                          name_ + "\" at <" + at + ">: " + cause.message());
  }

  base::Error Walk(const Node& node, const Value& dot) {
    switch (node.kind) {
      case Node::Kind::kList:
        for (const auto& child : node.nodes) {
          if (base::Error err = Walk(*child, dot); !err.ok()) return err;
        }
        return {};
      case Node::Kind::kText:
        out_->Write(node.text);
        return {};
      case Node::Kind::kAction: {
        line_ = node.line;
        Value v;
        if (base::Error err = EvalPipeline(dot, *node.pipe, &v); !err.ok()) return err;
        if (node.pipe->decl.empty()) out_->Write(v.Print());
        return {};
      }
      case Node::Kind::kIf:
      case Node::Kind::kWith:
        return WalkIfWith(node, dot);
      case Node::Kind::kRange:
        return WalkRange(node, dot);
    }
    return {};
  }

  base::Error WalkBlock(const Node* list, const Value& dot, std::size_t mark) {
    base::Error err = list ? Walk(*list, dot) : base::Error();
    vars_.resize(mark);
    return err;
  }

  base::Error WalkIfWith(const Node& node, const Value& dot) {
    std::size_t mark = vars_.size();
    line_ = node.line;
    Value v;
    if (base::Error err = EvalPipeline(dot, *node.pipe, &v); !err.ok()) return err;
    if (v.Truth()) {
      return WalkBlock(node.body.get(), node.kind == Node::Kind::kWith ? v : dot, mark);
    }
    return WalkBlock(node.else_body.get(), dot, mark);
  }

  base::Error WalkRange(const Node& node, const Value& dot) {
    std::size_t mark = vars_.size();
    line_ = node.line;
    const Pipeline& pipe = *node.pipe;
    Pipeline plain = pipe;
    plain.decl.clear();
    Value v;
    if (base::Error err = EvalPipeline(dot, plain, &v); !err.ok()) return err;
    auto one = [&](const Value& key, const Value& elem) -> base::Error {
      vars_.resize(mark);
      if (pipe.decl.size() == 1) vars_.push_back({pipe.decl[0], elem});
      if (pipe.decl.size() == 2) {
        vars_.push_back({pipe.decl[0], key});
        vars_.push_back({pipe.decl[1], elem});
      }
      return Walk(*node.body, elem);
    };
    bool any = false;
    base::Error err;
    if (v.kind() == Value::Kind::kList) {
      for (std::size_t i = 0; i < v.list().size() && err.ok(); ++i) {
        any = true;
        err = one(static_cast<std::int64_t>(i), v.list()[i]);
      }
    } else if (v.kind() == Value::Kind::kMap) {
      for (auto it = v.map().begin(); it != v.map().end() && err.ok(); ++it) {
        any = true;
        err = one(it->first, it->second);
      }
    } else if (!v.is_nil()) {
      return Fail(node.line, pipe.source, base::NewError("range can't iterate over " + v.Print()));
    }
    vars_.resize(mark);
    if (!err.ok()) return err;
    if (!any) return WalkBlock(node.else_body.get(), dot, mark);
    return {};
  }

  base::Error EvalPipeline(const Value& dot, const Pipeline& pipe, Value* out) {
    Value result;
    bool has_final = false;
    for (const Command& cmd : pipe.cmds) {
      Value next;
      if (base::Error err = EvalCommand(dot, cmd, has_final ? &result : nullptr, &next);
          !err.ok()) {
        return err;
      }
      result = std::move(next);
      has_final = true;
    }
    if (!pipe.decl.empty()) {
      if (base::Error err = Declare(pipe, result); !err.ok()) return Fail(line_, pipe.source, err);
    }
    *out = std::move(result);
    return {};
  }

  base::Error Declare(const Pipeline& pipe, const Value& v) {
    if (!pipe.assign) {
      vars_.push_back({pipe.decl.back(), v});
      return {};
    }
    for (auto it = vars_.rbegin(); it != vars_.rend(); ++it) {
      if (it->first == pipe.decl.back()) {
        it->second = v;
        return {};
      }
    }
    return base::NewError("undefined variable: " + pipe.decl.back());
  }

  base::Error EvalCommand(const Value& dot, const Command& cmd, const Value* final, Value* out) {
    const Arg& first = cmd.args[0];
    if (first.kind == Arg::Kind::kIdentifier) return CallFunction(dot, cmd, final, out);
    if (cmd.args.size() > 1 || final != nullptr) {
      return Fail(line_, first.source,
                  base::NewError("can't give argument to non-function " + first.source));
    }
    return EvalArg(dot, first, out);
  }

  base::Error CallFunction(const Value& dot, const Command& cmd, const Value* final, Value* out) {
    const Arg& fn = cmd.args[0];
    std::vector<Value> args;
    std::size_t count = cmd.args.size() - 1 + (final ? 1 : 0);
    bool user = funcs_.count(fn.text) > 0;
    if (!user && (fn.text == "and" || fn.text == "or")) {
      if (count == 0) return Fail(line_, fn.source, ArgCount(fn.text, args, 1));
      // Short-circuit: the first false (and) / true (or) argument, else the last.
      for (std::size_t i = 1; i <= count; ++i) {
        Value v;
        if (i < cmd.args.size()) {
          if (base::Error err = EvalArg(dot, cmd.args[i], &v); !err.ok()) return err;
        } else {
          v = *final;
        }
        *out = v;
        if (v.Truth() != (fn.text == "and")) break;
      }
      return {};
    }
    for (std::size_t i = 1; i < cmd.args.size(); ++i) {
      Value v;
      if (base::Error err = EvalArg(dot, cmd.args[i], &v); !err.ok()) return err;
      args.push_back(std::move(v));
    }
    if (final) args.push_back(*final);
    base::Error err;
    if (auto it = funcs_.find(fn.text); it != funcs_.end()) {
      err = it->second(args, out);
    } else {
      bool found = false;
      err = CallBuiltin(fn.text, args, out, &found);
      if (!found) err = base::NewError("function \"" + fn.text + "\" not defined");
    }
    if (!err.ok()) return Fail(line_, fn.source, err);
    return {};
  }

  base::Error EvalArg(const Value& dot, const Arg& arg, Value* out) {
    Value v;
    switch (arg.kind) {
      case Arg::Kind::kDot:
      case Arg::Kind::kField:
        v = dot;
        break;
      case Arg::Kind::kVariable: {
        auto it = std::find_if(vars_.rbegin(), vars_.rend(),
                               [&](const auto& var) { return var.first == arg.text; });
        if (it == vars_.rend()) {
          return Fail(line_, arg.source, base::NewError("undefined variable: " + arg.text));
        }
        v = it->second;
        break;
      }
      case Arg::Kind::kIdentifier: {
        Command call;
        call.args.push_back(arg);
        return CallFunction(dot, call, nullptr, out);
      }
      case Arg::Kind::kString:
        v = arg.text;
        break;
      case Arg::Kind::kNumber:
        v = arg.number;
        break;
      case Arg::Kind::kBool:
        v = arg.boolean;
        break;
      case Arg::Kind::kNil:
        break;
      case Arg::Kind::kPipeline:
        if (base::Error err = EvalPipeline(dot, *arg.pipe, &v); !err.ok()) return err;
        break;
    }
    for (const std::string& field : arg.fields) {
      Value next;
      if (base::Error err = v.Member(field, &next); !err.ok()) {
        return Fail(line_, arg.source, err);
      }
      v = std::move(next);
    }
    *out = std::move(v);
    return {};
  }

  const std::string& name_;
  Writer* out_;
  const FuncMap& funcs_;
  std::vector<std::pair<std::string, Value>> vars_;
  int line_ = 1;
};

}  // namespace

base::Error Template::Execute(Writer* out, const Value& data, const FuncMap& funcs) const {
  if (!root_) return base::NewError("template: " + name_ + ": not parsed");
  return Executor(name_, out, funcs).Run(*root_, data);
}

}  // namespace cli::tmpl
