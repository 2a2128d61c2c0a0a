// A DialogService for tests: file dialogs answer from a queue, and every dialog and box is
// recorded with its settings instead of being shown. Constructing one installs it as Dialogs();
// destroying it puts back the service that was there.
//
//   ScriptedDialogs dialogs;
//   dialogs.AnswerFile("/tmp/x/a.bmp");      // the next file dialog confirms this path
//   dialogs.AnswerCancel();                  // the one after is cancelled
//   ... click ...
//   dialogs.FileDialogs()[0].filter, .options, .file_name, .kind, .owner
//   dialogs.Messages()[0].text, .caption, .cursor;  dialogs.Errors() likewise
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "widgets/application.h"
#include "widgets/dialogs.h"

namespace quenbrel {

class ScriptedDialogs : public DialogService {
 public:
  struct FileDialogCall {
    DialogKind kind = DialogKind::Open;
    TControl* owner = nullptr;
    std::string filter;
    int filter_index = 1;
    std::string file_name;  // as proposed, before the answer
    std::string initial_dir;
    std::string title;
    std::string default_ext;
    TOpenOptions options;
    bool answered = false;  // false: no answer was queued, so it was cancelled
  };
  struct BoxCall {
    std::string caption;
    std::string text;
    TCursor cursor = crArrow;           // what the pointer showed while it was open
    TCursor screen_cursor = crDefault;  // Screen().Cursor() meanwhile
  };

  ScriptedDialogs();
  ~ScriptedDialogs() override;
  ScriptedDialogs(const ScriptedDialogs&) = delete;
  ScriptedDialogs& operator=(const ScriptedDialogs&) = delete;

  void AnswerFile(std::string full_path);
  void AnswerCancel();

  // Runs inside every dialog and box while it is "open", after it has been recorded.
  std::function<void()> WhileOpen;

  const std::vector<FileDialogCall>& FileDialogs() const { return file_dialogs_; }
  const std::vector<BoxCall>& Messages() const { return messages_; }
  const std::vector<BoxCall>& Errors() const { return errors_; }
  // Answers queued and not used yet.
  std::size_t PendingAnswers() const { return answers_.size(); }

  bool RunFileDialog(TOpenDialog& dialog) override;
  void MessageBox(const std::string& caption, const std::string& text) override;
  void ErrorBox(const std::string& caption, const std::string& text) override;

 private:
  BoxCall Box(const std::string& caption, const std::string& text) const;

  DialogService* previous_;
  std::deque<std::optional<std::string>> answers_;
  std::vector<FileDialogCall> file_dialogs_;
  std::vector<BoxCall> messages_;
  std::vector<BoxCall> errors_;
};

}  // namespace quenbrel
