/*
 * Builds the main window in code and answers its clicks, its drops and the FormHost calls that the
 * commands make. The constructor creates the panel's labels and buttons through NewLabel and
 * NewButton, each with its slot in Tag, and makes every control a drop site that consults
 * PlanDrop. Each click and drop handler returns at once unless handlers_ grants it a pass.
 * SlotFiles holds the picked paths, ShowSlot loads one into Img's bitmap, and InfoLabels stays all
 * null until FormShow fills it.
 */
#include "app/umain.h"

#include <algorithm>
#include <cstdint>

#include "container/container.h"
#include "files/paths.h"
#include "io/by_path.h"

namespace quenbrel {

TfMain* fMain = nullptr;

namespace {

constexpr int kNoTabStop = -1;

}  // namespace

TfMain::TfMain() {
  SetName("fMain");
  SetCaption("Quenbrel");
  SetClientSize(806, 566);
  SetPosition(poScreenCenter);
  SetColor(clSilver);
  SetFont({"宋体", -12});
  // FormShow fills InfoLabels, so before the first show the table is all null; this is why
  // ShowSlot checks the label before writing to it.
  OnShow = [this](TObject* sender) { FormShow(sender); };

  Img = new TImage(this);
  Img->SetName("Img");
  Img->SetAlign(alClient);
  Img->SetCenter(true);

  Panel1 = new TPanel(this);
  Panel1->SetName("Panel1");
  Panel1->SetAlign(alTop);
  Panel1->SetBounds({0, 0, 806, 80});
  Panel1->SetColor(clWindow);
  Panel1->SetTabOrder(0);

  // Each slot has a pair of labels with the same Tag. The left one keeps its "文件N：" caption and
  // the right one starts as "-" and becomes the slot's info label. Both call ShowClick, and each
  // slot's row lies 16 pixels below the one before.
  Label1 = NewLabel("Label1", 0, 280, 8, "文件1：", &TfMain::ShowClick);
  Label2 = NewLabel("Label2", 0, 328, 8, "-", &TfMain::ShowClick);
  Label3 = NewLabel("Label3", 1, 280, 24, "文件2：", &TfMain::ShowClick);
  Label4 = NewLabel("Label4", 1, 328, 24, "-", &TfMain::ShowClick);
  Label5 = NewLabel("Label5", 2, 280, 40, "文件3：", &TfMain::ShowClick);
  Label6 = NewLabel("Label6", 2, 328, 40, "-", &TfMain::ShowClick);
  Label7 = NewLabel("Label7", 3, 280, 56, "文件4：", &TfMain::ShowClick);
  Label8 = NewLabel("Label8", 3, 328, 56, "-", &TfMain::ShowClick);
  // The sixth argument is the tab order, 0 to 5 in the order the buttons are made. btSave and
  // btDecode carry Tag 0, which their click handlers ignore, but a drop on either still passes it
  // to PlanDrop.
  btOpen = NewButton("btOpen", 0, {24, 8, 113, 25}, "打开BMP文件1", "", 0, &TfMain::btOpenClick);
  btSave = NewButton("btSave", 0, {656, 8, 121, 25}, "合成JVQ StartUpRes", kComposeHint, 1,
                     &TfMain::btSaveClick);
  BitBtn1 = NewButton("BitBtn1", 1, {152, 8, 113, 25}, "打开BMP文件2", "", 2, &TfMain::btOpenClick);
  btDecode = NewButton("btDecode", 0, {656, 40, 121, 25}, "分解JVQ StartUpRes", kDecomposeHint, 3,
                       &TfMain::btDecodeClick);
  BitBtn2 = NewButton("BitBtn2", 2, {24, 40, 113, 25}, "打开BMP文件3", "", 4, &TfMain::btOpenClick);
  BitBtn3 =
      NewButton("BitBtn3", 3, {152, 40, 113, 25}, "打开BMP文件4", "", 5, &TfMain::btOpenClick);
  for (TBitBtn* open : {btOpen, BitBtn1, BitBtn2, BitBtn3}) {
    open->SetHelpType(htKeyword);
    open->SetHelpKeyword(kOpenHelpKeyword);
  }

  // Every control is a drop site of its own, so that Qt asks anew as the pointer enters each.
  for (TControl* site : std::initializer_list<TControl*>{
           Img, Panel1, btOpen, BitBtn1, BitBtn2, BitBtn3, Label1, Label2, Label3, Label4, Label5,
           Label6, Label7, Label8, btSave, btDecode}) {
    AcceptFileDrops(
        site,
        [this](TObject* sender, const std::vector<std::string>& files) {
          // Accepting runs the same PlanDrop that DropFiles runs, given Busy() so that a drop is
          // refused while a handler runs. DropFiles itself passes false, because a busy window has
          // already made it return at its pass check.
          return PlanDrop(files, AreaOf(sender), TagOf(sender), Busy()).action != DropPlan::kRefuse;
        },
        [this](TObject* sender, const std::vector<std::string>& files) {
          DropFiles(sender, files);
        });
  }

  auto menu = std::make_unique<TPopupMenu>();
  // device_view_ keeps a plain pointer to the item while ownership of the menu moves to Img. The
  // item's OnClick hands its check state to SetDeviceView.
  device_view_ = menu->Add(kDeviceViewCaption);
  device_view_->SetAutoCheck(true);
  device_view_->OnClick = [this](TObject*) { SetDeviceView(device_view_->Checked()); };
  Img->SetPopupMenu(std::move(menu));
}

// Both helpers parent the control to Panel1, so Panel1 must be made first. The member pointer is
// bound with this into OnClick, so the control reaches that TfMain handler with itself as Sender.
TLabel* TfMain::NewLabel(const char* name, int slot, int left, int top, const char* caption,
                         Handler handler) {
  auto* label = new TLabel(Panel1);
  label->SetName(name);
  label->SetTag(slot);
  label->SetBounds({left, top, 0, 0});  // the caption sizes it
  label->SetCaption(caption);
  label->SetHint(kSlotHint);
  label->SetTabOrder(kNoTabStop);
  label->OnClick = [this, handler](TObject* sender) { (this->*handler)(sender); };
  return label;
}

TBitBtn* TfMain::NewButton(const char* name, int tag, const TRect& place, const char* caption,
                           const char* hint, int tab_order, Handler handler) {
  auto* button = new TBitBtn(Panel1);
  button->SetName(name);
  button->SetTag(tag);
  button->SetBounds(place);
  button->SetCaption(caption);
  button->SetHint(hint);
  button->SetTabOrder(tab_order);
  button->OnClick = [this, handler](TObject* sender) { (this->*handler)(sender); };
  return button;
}

void TfMain::FormShow(TObject* /*Sender*/) {
  SetCaption(Application != nullptr ? Application->Title() : Caption());
  InfoLabels = {Label2, Label4, Label6, Label8};
}

int TfMain::ShowSlot(int slot) {
  if (slot < 0 || slot >= kSlotCount) return 0;
  // A copy: the pump below may run code that changes the table.
  const std::string path = SlotFiles[static_cast<std::size_t>(slot)];
  TLabel* info = InfoLabels[static_cast<std::size_t>(slot)];
  if (!FileExists(path)) {
    if (info != nullptr) info->SetCaption(kMissingFile);
    return 0;
  }
  LoadBitmapFile(WorkingBitmap(), path);
  ProcessMessages();
  SetCaption(kPictureCaption + path);
  if (info != nullptr) {
    const TBitmap& bitmap = WorkingBitmap();
    info->SetCaption(" " + ExtractFileName(path) + " -> 宽度：" + IntToStr(bitmap.Width()) +
                     " x 高度：" + IntToStr(bitmap.Height()));
  }
  return 1;
}

void TfMain::btOpenClick(TObject* Sender) {
  const auto pass = handlers_.Enter();
  if (!pass) return;
  const int slot = TagOf(Sender);
  if (slot < 0 || slot >= kSlotCount) return;
  // file is a reference into the table, so a chosen name is stored at once. A cancelled dialog
  // leaves the earlier pick, which is then shown again if there is one.
  auto& file = SlotFiles[static_cast<std::size_t>(slot)];
  {
    TOpenDialog dialog(this);
    dialog.Filter = kBmpFilter;
    if (dialog.Execute()) file = dialog.FileName;
  }
  if (!file.empty()) ShowSlot(slot);
}

void TfMain::ShowClick(TObject* Sender) {
  const auto pass = handlers_.Enter();
  if (!pass) return;
  ShowSlot(TagOf(Sender));
}

void TfMain::btSaveClick(TObject* /*Sender*/) {
  const auto pass = handlers_.Enter();
  if (!pass) return;
  const std::string& first = SlotFiles[0];
  // Without a file at slot 0's path, FirstSlotMessage sees an empty SlotInput, so one check covers
  // a missing file and whatever SlotFile makes of an existing one. A message stops the command
  // before the save dialog opens.
  const SlotInput slot1 =
      FileExists(first) ? quenbrel::SlotFile(first, Wording::kNamed) : SlotInput();
  if (const auto message = FirstSlotMessage(slot1)) {
    ShowMessage(*message);
    return;
  }
  std::string path;
  {
    TSaveDialog dialog(this);
    dialog.Filter = kContainerFilter;
    dialog.FileName = ExtractFilePath(first) + kContainerName;
    dialog.Options = {ofOverwritePrompt, ofHideReadOnly, ofPathMustExist, ofNoReadOnlyReturn};
    if (dialog.Execute()) path = dialog.FileName;
  }
  if (path.empty()) return;
  ComposeCommand(*this, path);
}

void TfMain::btDecodeClick(TObject* /*Sender*/) {
  const auto pass = handlers_.Enter();
  if (!pass) return;
  std::string path;
  {
    TOpenDialog dialog(this);
    dialog.Filter = kContainerFilter;
    dialog.FileName = kContainerName;
    dialog.Options = {ofPathMustExist, ofFileMustExist};
    if (dialog.Execute()) path = dialog.FileName;
  }
  // A cancelled dialog leaves path empty, and DecomposeFile's FileExists check turns that into
  // doing nothing.
  DecomposeFile(path);
}

void TfMain::DecomposeFile(const std::string& path) {
  if (!FileExists(path)) return;
  // Beside the executable, unless it is installed into the system: then the user's data folder.
  DecomposeCommand(*this, path, DecomposeFolderOf(Application->ExeName()));
}

void TfMain::DropFiles(TObject* Sender, const std::vector<std::string>& Files) {
  const auto pass = handlers_.Enter();
  if (!pass) return;
  const DropPlan plan = PlanDrop(Files, AreaOf(Sender), TagOf(Sender), false);
  if (plan.action == DropPlan::kDecompose) {
    DecomposeFile(plan.files[0]);
    return;
  }
  if (plan.action != DropPlan::kFillSlots) return;
  // Files go to consecutive slots from first_slot: with first_slot 1 and three files, slots 1, 2
  // and 3 are set and shown in turn.
  for (std::size_t i = 0; i < plan.files.size(); ++i) {
    const int slot = plan.first_slot + static_cast<int>(i);
    // Each file as a pick of its own: one that does not load is reported, and the next still comes.
    RunHandler([&] {
      SlotFiles[static_cast<std::size_t>(slot)] = plan.files[i];
      ShowSlot(slot);
    });
  }
}

DropArea TfMain::AreaOf(const TObject* sender) const {
  // The open buttons, the labels and any other sender fall through to kSlot.
  if (sender == btSave || sender == btDecode) return DropArea::kCommand;
  if (sender == Img || sender == Panel1) return DropArea::kPreview;
  return DropArea::kSlot;
}

void TfMain::SetDeviceView(bool on) {
  // An empty ColourFilter turns the view off again, so the preview shows the bitmap as loaded.
  Img->SetColourFilter(on ? TImage::ColourFilter(ShowAsOnDevice) : TImage::ColourFilter());
}

void TfMain::SetSlotFile(int slot, const std::string& path) {
  if (slot >= 0 && slot < kSlotCount) SlotFiles[static_cast<std::size_t>(slot)] = path;
}

const std::string& TfMain::SlotFile(int slot) const {
  // A static empty string, so an out-of-range slot still gets a reference that outlives the call.
  static const std::string kNone;
  return slot >= 0 && slot < kSlotCount ? SlotFiles[static_cast<std::size_t>(slot)] : kNone;
}

TLabel* TfMain::InfoLabel(int slot) const {
  return slot >= 0 && slot < kSlotCount ? InfoLabels[static_cast<std::size_t>(slot)] : nullptr;
}

void TfMain::ProcessMessages() {
  if (Application != nullptr) Application->ProcessMessages();
}

// BusyCursor's constructor and destructor in the commands pair this with EndBusy.
void TfMain::BeginBusy() { Screen().SetCursor(crHourGlass); }

void TfMain::EndBusy() { Screen().SetCursor(crDefault); }

void TfMain::ShowMessage(const std::string& text) { quenbrel::ShowMessage(text); }

}  // namespace quenbrel
