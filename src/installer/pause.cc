#include "installer/pause.h"

#include <string>

namespace installer {

void waitOn(input::UI* ui, std::string_view prompt) {
  if (prompt.empty()) prompt = kDefaultPausePrompt;
  std::string answer;
  // Whatever happened (end of input, no console, Ctrl-C), the pause is over.
  ui->Ask(prompt, input::Options{}, &answer).IgnoreError();
}

void wait(std::string_view prompt) {
  input::UI ui;
  ui.Writer = input::defaultWriter();
  ui.Reader = input::defaultReader();
  waitOn(&ui, prompt);
}

}  // namespace installer
