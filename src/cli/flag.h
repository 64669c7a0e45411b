// Flags: the declared options of an application or command, the list values they can hold, and
// the helpers that turn a list of flags into a parser flag set and reconcile the names of a flag
// after parsing.
//
// The flag types are plain aggregates (fill them with designated initialisers). `Flag` is the
// interface the framework works with; it holds a copy of any flag type that offers GetName(),
// String() and Apply(set) or ApplyWithError(set), and reads the fields Name, Usage, EnvVar,
// FilePath, Hidden and Value by name where the type has them.
#ifndef CORVANE_CLI_FLAG_H_
#define CORVANE_CLI_FLAG_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/error.h"
#include "cli/flag_parser.h"

namespace cli {

using FlagSet = flagparse::FlagSet;

// A list of texts; the parser appends each given value.
class StringSlice : public flagparse::Value {
 public:
  StringSlice() = default;
  StringSlice(std::initializer_list<std::string> values) : values_(values) {}
  base::Error Set(std::string_view text) override;
  // "[a b c]".
  std::string String() const override;
  const std::vector<std::string>& Value() const { return values_; }
  std::vector<std::string> Get() const { return values_; }
  void Replace(std::vector<std::string> values) { values_ = std::move(values); }

 private:
  std::vector<std::string> values_;
};

// A list of 64-bit integers given as decimal texts with optional sign.
class IntSlice : public flagparse::Value {
 public:
  IntSlice() = default;
  IntSlice(std::initializer_list<std::int64_t> values) : values_(values) {}
  base::Error Set(std::string_view text) override;
  // "cli.IntSlice{1, 2}".
  std::string String() const override;
  const std::vector<std::int64_t>& Value() const { return values_; }
  std::vector<std::int64_t> Get() const { return values_; }
  void Replace(std::vector<std::int64_t> values) { values_ = std::move(values); }

 private:
  std::vector<std::int64_t> values_;
};

// Same as IntSlice, with the type name cli.Int64Slice.
class Int64Slice : public IntSlice {
 public:
  using IntSlice::IntSlice;
  std::string String() const override;
};

class Flag;

struct BoolFlag {
  std::string Name{}, Usage{}, EnvVar{}, FilePath{};
  bool Hidden = false;
  bool* Destination = nullptr;

  void Apply(FlagSet* set) const;
  base::Error ApplyWithError(FlagSet* set) const;
  std::string GetName() const { return Name; }
  std::string String() const;
  bool operator==(const BoolFlag&) const = default;
};

struct StringFlag {
  std::string Name{}, Usage{}, EnvVar{}, FilePath{};
  bool Hidden = false;
  std::string Value{};
  std::string* Destination = nullptr;

  void Apply(FlagSet* set) const;
  base::Error ApplyWithError(FlagSet* set) const;
  std::string GetName() const { return Name; }
  std::string String() const;
  bool operator==(const StringFlag&) const = default;
};

struct StringSliceFlag {
  std::string Name{}, Usage{}, EnvVar{}, FilePath{};
  bool Hidden = false;
  std::shared_ptr<StringSlice> Value{};

  void Apply(FlagSet* set) const;
  base::Error ApplyWithError(FlagSet* set) const;
  std::string GetName() const { return Name; }
  std::string String() const;
  bool operator==(const StringSliceFlag&) const = default;
};

struct IntSliceFlag {
  std::string Name{}, Usage{}, EnvVar{}, FilePath{};
  bool Hidden = false;
  std::shared_ptr<IntSlice> Value{};

  void Apply(FlagSet* set) const;
  base::Error ApplyWithError(FlagSet* set) const;
  std::string GetName() const { return Name; }
  std::string String() const;
  bool operator==(const IntSliceFlag&) const = default;
};

struct Int64SliceFlag {
  std::string Name{}, Usage{}, EnvVar{}, FilePath{};
  bool Hidden = false;
  std::shared_ptr<Int64Slice> Value{};

  void Apply(FlagSet* set) const;
  base::Error ApplyWithError(FlagSet* set) const;
  std::string GetName() const { return Name; }
  std::string String() const;
  bool operator==(const Int64SliceFlag&) const = default;
};

namespace internal {

// What Flag needs of a held flag type.
class FlagConcept {
 public:
  virtual ~FlagConcept() = default;
  virtual void Apply(FlagSet* set) const = 0;
  virtual bool Errorable() const = 0;
  virtual base::Error ApplyWithError(FlagSet* set) const = 0;
  virtual std::string GetName() const = 0;
  virtual std::string String() const = 0;
  virtual std::optional<std::string> TextField(std::string_view field) const = 0;
  virtual bool Hidden() const = 0;
  // Value field: present? text form; is it a text?
  virtual bool HasValue() const = 0;
  virtual std::string ValueText() const = 0;
  virtual bool ValueIsText() const = 0;
  virtual const void* Raw() const = 0;
  virtual const std::type_info& Type() const = 0;
  virtual bool Equals(const FlagConcept& other) const = 0;
};

template <typename T>
class FlagModel final : public FlagConcept {
 public:
  explicit FlagModel(T flag) : flag_(std::move(flag)) {}
  void Apply(FlagSet* set) const override {
    if constexpr (requires { flag_.Apply(set); }) {
      flag_.Apply(set);
    } else {
      flag_.ApplyWithError(set).IgnoreError();
    }
  }
  bool Errorable() const override {
    return requires { flag_.ApplyWithError(static_cast<FlagSet*>(nullptr)); };
  }
  base::Error ApplyWithError(FlagSet* set) const override {
    if constexpr (requires { flag_.ApplyWithError(set); }) {
      return flag_.ApplyWithError(set);
    } else {
      flag_.Apply(set);
      return {};
    }
  }
  std::string GetName() const override { return flag_.GetName(); }
  std::string String() const override { return flag_.String(); }
  std::optional<std::string> TextField(std::string_view field) const override {
    if (field == "Name") return flag_.GetName();
    if (field == "Usage") {
      if constexpr (requires { flag_.Usage; }) return std::string(flag_.Usage);
    }
    if (field == "EnvVar") {
      if constexpr (requires { flag_.EnvVar; }) return std::string(flag_.EnvVar);
    }
    if (field == "FilePath") {
      if constexpr (requires { flag_.FilePath; }) return std::string(flag_.FilePath);
    }
    return std::nullopt;
  }
  bool Hidden() const override {
    if constexpr (requires { bool(flag_.Hidden); }) return flag_.Hidden;
    return false;
  }
  bool HasValue() const override {
    return requires { flag_.Value; };
  }
  std::string ValueText() const override {
    if constexpr (requires { std::string(flag_.Value); }) {
      return std::string(flag_.Value);
    } else if constexpr (requires { std::to_string(flag_.Value); }) {
      return std::to_string(flag_.Value);
    } else if constexpr (requires { flag_.Value->String(); }) {
      return flag_.Value ? flag_.Value->String() : std::string();
    } else {
      return std::string();
    }
  }
  bool ValueIsText() const override {
    return requires { std::string(flag_.Value); };
  }
  const void* Raw() const override { return &flag_; }
  const std::type_info& Type() const override { return typeid(T); }
  bool Equals(const FlagConcept& other) const override {
    if (other.Type() != typeid(T)) return false;
    if constexpr (std::equality_comparable<T>) {
      return flag_ == *static_cast<const T*>(other.Raw());
    } else {
      return this == &other;
    }
  }

 private:
  T flag_;
};

}  // namespace internal

// The flag interface: Apply, GetName, String (in that order), plus ApplyWithError for the
// errorable flag types and read access to the fields the framework reads by name. Copies share
// the held flag, which is never changed after construction.
class Flag {
 public:
  template <typename T>
  requires(!std::is_same_v<std::decay_t<T>, Flag> &&
           requires(const T& t) {
             t.GetName();
             t.String();
           }) Flag(T flag)  // NOLINT: implicit on purpose, so that lists of flags read naturally
      : impl_(std::make_shared<internal::FlagModel<T>>(std::move(flag))) {}

  // Defines the flag's parser flags in `set`; errors are dropped.
  void Apply(FlagSet* set) const { impl_->Apply(set); }
  // True when the held type offers ApplyWithError (errorableFlag).
  bool IsErrorable() const { return impl_->Errorable(); }
  base::Error ApplyWithError(FlagSet* set) const { return impl_->ApplyWithError(set); }
  // The whole Name field, e.g. "help, h".
  std::string GetName() const { return impl_->GetName(); }
  // The help line (through FlagStringer for the built-in types).
  std::string String() const { return impl_->String(); }

  // The text fields Name, Usage, EnvVar, FilePath; nullopt when the type lacks the field.
  std::optional<std::string> TextField(std::string_view field) const {
    return impl_->TextField(field);
  }
  std::string Usage() const { return TextField("Usage").value_or(""); }
  std::string EnvVar() const { return TextField("EnvVar").value_or(""); }
  std::string FilePath() const { return TextField("FilePath").value_or(""); }
  // False for types without a Hidden field.
  bool Hidden() const { return impl_->Hidden(); }
  bool HasValueField() const { return impl_->HasValue(); }
  std::string ValueText() const { return impl_->ValueText(); }
  bool ValueIsText() const { return impl_->ValueIsText(); }

  // The held flag when it is a T, else null.
  template <typename T>
  const T* As() const {
    return impl_->Type() == typeid(T) ? static_cast<const T*>(impl_->Raw()) : nullptr;
  }
  // Same kind and all fields equal (references compared by identity).
  bool SameAs(const Flag& other) const { return impl_->Equals(*other.impl_); }

 private:
  std::shared_ptr<const internal::FlagConcept> impl_;
};

using Flags = std::vector<Flag>;

// Splits `long_name` at commas, trims blanks (U+0020) from both ends of each piece and calls
// `action` with each piece in order, empty pieces included.
void eachName(std::string_view long_name, const std::function<void(const std::string&)>& action);

// The value source of one flag: the first defined environment variable of `env_name` (comma
// list, white space trimmed), else the whole content of the first readable file of `file_path`
// (comma list, used as written). nullopt when nothing is found.
std::optional<std::string> flagFromFileEnv(std::string_view file_path, std::string_view env_name);

// Builds (existing == null) or extends a flag set named `name` with `flags`. A flag of which any
// name is already defined is skipped whole. On failure returns the first ApplyWithError error
// and a null set.
base::Error flagSet(std::shared_ptr<FlagSet> existing, const std::string& name, const Flags& flags,
                    std::shared_ptr<FlagSet>* result);

// Copies values between the names of multi-name flags after a parse. Fails with "Cannot use two
// forms of the same flag: <b> <a>" when two names of one flag were both given.
base::Error normalizeFlags(const Flags& flags, FlagSet* set);

// Sets `name` in `set` to the text form of `flag`'s value (skipped for text lists); errors of
// that setting are ignored.
void copyFlag(const std::string& name, const flagparse::Flag& flag, FlagSet* set);

// The flags whose Hidden is false (or that have no Hidden field), in order.
Flags visibleFlags(const Flags& flags);

}  // namespace cli

#endif  // CORVANE_CLI_FLAG_H_
