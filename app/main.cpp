// Quenbrel: the boot pictures of JVQ devices, composed into and decomposed from StartUpRes.dll.
#include "app/umain.h"

int main(int /*argc*/, char** argv) {
  using namespace quenbrel;
  TApplication application(argv[0]);
  Application->Initialize();
  Application->SetTitle("Quenbrel");
  Application->CreateForm(fMain);
  return Application->Run();
}
