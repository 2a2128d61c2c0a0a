// The main window of Quenbrel: four slots of BMP files, one preview of the working bitmap, and
// the compose and decompose commands.
//
// A slot (0..3, shown to the user as 1..4) is the path of a BMP file, empty at start. Each slot
// has an open button, a slot label and an info label, all carrying the slot in their Tag. The
// open button picks the slot's file and shows it; either label shows it again. Showing a slot
// loads its file into the working bitmap behind the preview, sets the window caption to
// "图片 - <path>" and the slot's info label to " <name> -> 宽度：<w> x 高度：<h>".
//
// Files dragged from the desktop onto the window are taken as picks (PlanDrop says which). The
// preview's context menu switches the device view: the picture as the device shows it, every
// colour through the container's 16-bit pixel and back. It is off at start and changes nothing
// but what the preview shows.
//
// One slot or command handler runs at a time: a click or a drop that reaches one while another
// runs (it can, since showing a slot and the commands pump messages) does nothing.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "app/commands.h"
#include "jobs/drops.h"
#include "jobs/jobs.h"
#include "widgets/application.h"
#include "widgets/controls.h"
#include "widgets/dialogs.h"

namespace quenbrel {

inline constexpr char kSlotHint[] = "点击:显示此bmp文件";
inline constexpr char kOpenHelpKeyword[] = "打开一个BMP文件作为指定场合的背景图";
inline constexpr char kComposeHint[] = "将当前指定的bmp文件合成JVQ的StartUpRes.dll到指定目录";
inline constexpr char kDecomposeHint[] = "分解JVQ的StartUpRes.dll到本程序目录下的1/2/3/4.bmp";
inline constexpr char kBmpFilter[] = "BMP文件(*.bmp)|*.bmp";
inline constexpr char kContainerFilter[] = "JVQ开机文件(*.DLL)|StartUpRes.dll";
inline constexpr char kMissingFile[] = " 不存在";
inline constexpr char kPictureCaption[] = "图片 - ";
inline constexpr char kDeviceViewCaption[] = "设备效果（RGB565）";

class TfMain : public TForm, public FormHost {
 public:
  // Builds the window from its definition: the controls with their places, texts and handlers.
  TfMain();

  // Controls, owned by the form.
  TImage* Img;
  TPanel* Panel1;
  TBitBtn* btOpen;
  TBitBtn* btSave;
  TLabel* Label1;
  TLabel* Label2;
  TBitBtn* BitBtn1;
  TLabel* Label3;
  TLabel* Label4;
  TBitBtn* btDecode;
  TBitBtn* BitBtn2;
  TBitBtn* BitBtn3;
  TLabel* Label5;
  TLabel* Label6;
  TLabel* Label7;
  TLabel* Label8;

  // Event handlers.
  void btSaveClick(TObject* Sender);    // compose
  void btOpenClick(TObject* Sender);    // the open buttons: pick the Tag's slot file, show it
  void ShowClick(TObject* Sender);      // the eight labels: show the Tag's slot
  void btDecodeClick(TObject* Sender);  // decompose
  void FormShow(TObject* Sender);       // caption from the title, fills the info label table
  // Files dropped on a slot control, the preview, the panel or a command button: what PlanDrop
  // says, as the same picks with the open buttons or the decompose dialog would do.
  void DropFiles(TObject* Sender, const std::vector<std::string>& Files);

  // FormHost, for the commands.
  TBitmap& WorkingBitmap() override { return Img->Bitmap(); }
  // Out of 0..3: returns 0. No file at the slot's path (empty, missing, a folder): the info
  // label reads " 不存在", returns 0, nothing else changes. Else loads the file into the working
  // bitmap (an error propagates and changes nothing else), pumps messages once, writes the
  // caption and the info label (width and height read after the pump) and returns 1.
  int ShowSlot(int slot) override;
  void SetSlotFile(int slot, const std::string& path) override;
  void ProcessMessages() override;
  void BeginBusy() override;
  void EndBusy() override;
  void ShowMessage(const std::string& text) override;

  // The slot table and the info label table (filled by FormShow), for the commands and tests.
  const std::string& SlotFile(int slot) const;
  TLabel* InfoLabel(int slot) const;
  // True while a slot or command handler runs.
  bool Busy() const { return handlers_.Busy(); }
  // The checkable entry of the preview's context menu that switches the device view.
  TMenuItem* DeviceViewAction() const { return device_view_; }

 private:
  using Handler = void (TfMain::*)(TObject*);
  TLabel* NewLabel(const char* name, int slot, int left, int top, const char* caption,
                   Handler handler);
  TBitBtn* NewButton(const char* name, int tag, const TRect& place, const char* caption,
                     const char* hint, int tab_order, Handler handler);
  DropArea AreaOf(const TObject* sender) const;
  // Decomposes the container at path into the program's folder; a path with no file does nothing.
  void DecomposeFile(const std::string& path);
  void SetDeviceView(bool on);

  HandlerGate handlers_;
  TMenuItem* device_view_ = nullptr;
  std::array<TLabel*, kSlotCount> InfoLabels{};
  std::array<std::string, kSlotCount> SlotFiles;
};

// The one main window, created by the application object.
extern TfMain* fMain;

}  // namespace quenbrel
