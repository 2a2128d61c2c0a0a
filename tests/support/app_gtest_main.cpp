// The tests of the platform layer and the window run inside one application object (with Qt, on
// its offscreen platform unless told otherwise), and never show a real dialog.
#include <gtest/gtest.h>

#include <cstdlib>

#include "widgets/application.h"
#include "widgets_testing/scripted_dialogs.h"

int main(int argc, char** argv) {
#ifndef _WIN32
  ::setenv("QT_QPA_PLATFORM", "offscreen", /*overwrite=*/0);
#endif
  ::testing::InitGoogleTest(&argc, argv);
  quenbrel::TApplication application(argv[0]);
  quenbrel::Application->Initialize();
  quenbrel::Application->SetTitle("Quenbrel");
  // A dialog that a test did not script is cancelled instead of waiting for a user.
  quenbrel::ScriptedDialogs no_user;
  return RUN_ALL_TESTS();
}
