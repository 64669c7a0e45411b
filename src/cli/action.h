// Action values and hook types.
//
// An action is what runs for an application or command. ActionValue holds one of these shapes:
//   ActionFunc                         the named action type, callable(Context*) -> base::Error
//   any callable(Context*) -> Error    e.g. a lambda or std::function
//   any callable(Context*) -> void     the older shape; counts as returning no error
//   anything else                      kept, but HandleAction refuses it (errInvalidActionType)
// A default-constructed ActionValue, a null function pointer and an empty std::function are empty.
#ifndef CORVANE_CLI_ACTION_H_
#define CORVANE_CLI_ACTION_H_

#include <any>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>

#include "base/error.h"

namespace cli {

class Context;

// The named action type.
class ActionFunc : public std::function<base::Error(Context*)> {
 public:
  using std::function<base::Error(Context*)>::function;
};

class ActionValue {
 public:
  enum class Shape { kEmpty, kActionFunc, kErrorFunc, kVoidFunc, kOther };

  ActionValue() = default;
  ActionValue(ActionFunc fn) {  // NOLINT: implicit by design
    if (fn) {
      shape_ = Shape::kActionFunc;
      error_fn_ = std::move(fn);
    }
  }
  template <typename F>
  requires(!std::is_same_v<std::decay_t<F>, ActionValue> &&
           !std::is_same_v<std::decay_t<F>, ActionFunc>)
      ActionValue(F value) {  // NOLINT: implicit by design
    if constexpr (std::is_null_pointer_v<F>) {
      return;
    } else if constexpr (std::is_pointer_v<F>) {
      if (value == nullptr) return;
    } else if constexpr (requires {
                           typename F::result_type;
                           value == nullptr;
                         }) {
      if (value == nullptr) return;  // an empty std::function
    }
    if constexpr (std::is_invocable_v<F&, Context*>) {
      using R = std::invoke_result_t<F&, Context*>;
      if constexpr (std::is_same_v<R, base::Error>) {
        shape_ = Shape::kErrorFunc;
        error_fn_ = std::move(value);
        return;
      } else if constexpr (std::is_void_v<R>) {
        shape_ = Shape::kVoidFunc;
        void_fn_ = std::move(value);
        return;
      }
    }
    shape_ = Shape::kOther;
    other_ = std::make_shared<std::any>(std::move(value));
  }

  Shape shape() const { return shape_; }
  bool empty() const { return shape_ == Shape::kEmpty; }
  const std::function<base::Error(Context*)>& error_fn() const { return error_fn_; }
  const std::function<void(Context*)>& void_fn() const { return void_fn_; }

 private:
  Shape shape_ = Shape::kEmpty;
  std::function<base::Error(Context*)> error_fn_;
  std::function<void(Context*)> void_fn_;
  std::shared_ptr<std::any> other_;
};

// Calls `action` by its shape: an error-returning callable's result, a void callable's nothing,
// and errInvalidActionType (exit code 2) for anything else, the empty value included.
base::Error HandleAction(const ActionValue& action, Context* context);

using BashCompleteFunc = std::function<void(Context*)>;
using BeforeFunc = std::function<base::Error(Context*)>;
using AfterFunc = std::function<base::Error(Context*)>;
using CommandNotFoundFunc = std::function<void(Context*, const std::string&)>;
using OnUsageErrorFunc = std::function<base::Error(Context*, base::Error, bool)>;
using ExitErrHandlerFunc = std::function<void(Context*, base::Error)>;

}  // namespace cli

#endif  // CORVANE_CLI_ACTION_H_
