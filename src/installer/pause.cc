#include "installer/pause.h"

#include <string>

#include "platform/interrupt.h"

namespace installer {

void waitOn(input::UI* ui, std::string_view prompt) {
  if (prompt.empty()) prompt = kDefaultPausePrompt;
  std::string answer;
  // Whatever happened (end of input, no console, Ctrl-C), the pause is over.
  ui->Ask(prompt, input::Options{}, &answer).IgnoreError();
}

void wait(std::string_view prompt) {
  // The whole pause is listening for Ctrl-C, not only its read: an interrupt that lands after the
  // prompt is written but before the read subscribes must not end the run with status 2. (The
  // read then ends on the next Ctrl-C or Enter.)
  platform::InterruptQueue during_pause;
  input::UI ui;
  ui.Writer = input::defaultWriter();
  ui.Reader = input::defaultReader();
  waitOn(&ui, prompt);
}

}  // namespace installer
