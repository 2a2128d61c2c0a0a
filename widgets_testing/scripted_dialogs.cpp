/*
 * Stands in for the platform dialogs in tests. The constructor installs itself through SetDialogs
 * and keeps the service it replaced, and the destructor puts that one back, so nested instances
 * must be destroyed in reverse order of construction. Answers are used first in, first out, one
 * for each file dialog. Each file dialog and box is recorded before WhileOpen runs, so the
 * callback already sees its own call.
 */
#include "widgets_testing/scripted_dialogs.h"

namespace quenbrel {

ScriptedDialogs::ScriptedDialogs() : previous_(SetDialogs(this)) {}

ScriptedDialogs::~ScriptedDialogs() { SetDialogs(previous_); }

void ScriptedDialogs::AnswerFile(std::string full_path) {
  answers_.emplace_back(std::move(full_path));
}

void ScriptedDialogs::AnswerCancel() { answers_.emplace_back(std::nullopt); }

bool ScriptedDialogs::RunFileDialog(TOpenDialog& dialog) {
  FileDialogCall call;
  call.kind = dialog.Kind();
  call.owner = dialog.Owner();
  call.filter = dialog.Filter;
  call.filter_index = dialog.FilterIndex;
  call.file_name = dialog.FileName;
  call.initial_dir = dialog.InitialDir;
  call.title = dialog.Title;
  call.default_ext = dialog.DefaultExt;
  call.options = dialog.Options;
  std::optional<std::string> answer;
  // With the queue empty, answer stays unset, so the dialog counts as cancelled and FileName keeps
  // the proposed name.
  if (!answers_.empty()) {
    call.answered = true;
    answer = std::move(answers_.front());
    answers_.pop_front();
  }
  file_dialogs_.push_back(call);
  if (WhileOpen) WhileOpen();
  if (!answer) return false;
  dialog.FileName = *answer;
  return true;
}

ScriptedDialogs::BoxCall ScriptedDialogs::Box(const std::string& caption,
                                              const std::string& text) const {
  return {caption, text, Screen().ShownCursor(), Screen().Cursor()};
}

void ScriptedDialogs::MessageBox(const std::string& caption, const std::string& text) {
  messages_.push_back(Box(caption, text));
  if (WhileOpen) WhileOpen();
}

void ScriptedDialogs::ErrorBox(const std::string& caption, const std::string& text) {
  errors_.push_back(Box(caption, text));
  if (WhileOpen) WhileOpen();
}

}  // namespace quenbrel
