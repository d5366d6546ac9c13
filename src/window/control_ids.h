#pragma once
// The controls of the main window, by their numeric IDs in dialog template 102, and the
// About box's banner from template 100. A view finds its widgets by these numbers.

namespace pyrelle {

enum class ControlId : int {
  Exit = 1,            // push button "Exit", the dialog's OK command
  PortList = 1000,     // drop-down list COM1..COM512
  FileName = 1001,     // read-only edit: file name of the chosen image
  SendFile = 1002,     // default push button "Send File"
  Log = 1003,          // read-only multi-line log
  Progress = 1004,     // progress bar
  RebootWhenDone = 1006,  // check box "Reboot\nWhen\nDone"
  Path = 1007,         // read-only edit "Path:"
  TargetHwId = 1009,   // read-only edit "Target HW ID:"
  SubDeviceId = 1010,  // read-only edit "Sub Device ID:"
  RecordCount = 1011,  // read-only edit "S-Rec Count:"
  TotalBytes = 1012,   // read-only edit "Total Bytes:"
  Browse = 1013,       // push button "Browse..."
  AboutBanner = 1015,  // About box: static text with the version banner
};

}  // namespace pyrelle
