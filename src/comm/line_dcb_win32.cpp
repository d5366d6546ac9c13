#include "comm/line_dcb_win32.h"

namespace pyrelle {

namespace {

constexpr char kXon = 0x11;
constexpr char kXoff = 0x13;

void applyFlowControl(DCB& dcb, std::int32_t flowControl) {
  const bool hardware = flowControl == 2;
  const bool software = flowControl == 1;
  dcb.fOutxCtsFlow = hardware;
  dcb.fOutxDsrFlow = hardware;
  dcb.fDtrControl = hardware ? DTR_CONTROL_HANDSHAKE : DTR_CONTROL_ENABLE;
  dcb.fRtsControl = hardware ? RTS_CONTROL_HANDSHAKE : RTS_CONTROL_ENABLE;
  dcb.fOutX = software;
  dcb.fInX = software;
}

}  // namespace

DWORD buildLineDcb(const std::string& configText, std::int32_t flowControl, DCB& dcb) {
  dcb = DCB{};
  dcb.DCBlength = sizeof dcb;
  if (!BuildCommDCBA(configText.c_str(), &dcb)) {
    const DWORD error = GetLastError();
    return error != 0 ? error : ERROR_INVALID_PARAMETER;
  }
  dcb.fBinary = TRUE;
  dcb.fNull = FALSE;  // NUL bytes are data
  dcb.XonChar = kXon;
  dcb.XoffChar = kXoff;
  applyFlowControl(dcb, flowControl);
  return 0;
}

}  // namespace pyrelle
