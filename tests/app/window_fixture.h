// The window as a user drives it: a shown TfMain, scripted dialogs, real files in temporary
// folders, and "the program's folder" pointed at one of them.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/umain.h"
#include "tests/support/test_support.h"
#include "widgets_testing/scripted_dialogs.h"
#include "widgets_testing/user_input.h"

namespace quenbrel::test {

class WindowFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_exe_ = Application->ExeName();
    Application->SetExeName(program_.File("quenbrel"));
    form_.Show();
    Application->ProcessMessages();
  }
  void TearDown() override { Application->SetExeName(saved_exe_); }

  std::string Bmp(const std::string& name, int width, int height) {
    const std::string path = files_.File(name);
    SaveBmp(Picture(width, height, Gradient), path);
    return path;
  }
  // Picks path for slot with its open button.
  void Pick(int slot, const std::string& path) {
    TBitBtn* buttons[] = {form_.btOpen, form_.BitBtn1, form_.BitBtn2, form_.BitBtn3};
    dialogs_.AnswerFile(path);
    Click(buttons[slot]);
  }
  void Click(TControl* control) { UserClick(control); }
  std::vector<std::string> InfoTexts() const {
    return {form_.Label2->Caption(), form_.Label4->Caption(), form_.Label6->Caption(),
            form_.Label8->Caption()};
  }
  // The info label of a shown slot.
  static std::string Info(const std::string& name, int width, int height) {
    return " " + name + " -> 宽度：" + std::to_string(width) + " x 高度：" + std::to_string(height);
  }

  TempDir files_;
  TempDir program_;
  ScriptedDialogs dialogs_;
  TfMain form_;
  std::string saved_exe_;
};

}  // namespace quenbrel::test
