#include "fakeprogram.h"

#include "serial/com.h"

namespace testsupport::fakeprogram {

void startup() {
  COMSTARTUP();
  // The driver's flow state as a program starts with it, whatever the last rig left.
  for (int port : {COM1, COM2}) {
    COMFLOWCONTROL[port] = NO;
    COMFLOWHALTED[port] = false;
    COMXOFFRECEIVED[port] = false;
  }
}

void initCom(unsigned rate, int flow) {
  auto baud = B115200;
  for (BYTE k = 0; k < 12; ++k) {
    if (115200u / BAUDDIVISOR[k] == rate) baud = static_cast<BAUDTYPE>(k);
  }
  INITCOM(COM1, baud, NONE, D8, S1, static_cast<FLOWTYPE>(flow));
}

void exitCom() { EXITCOM(COM1); }
void write(BYTE value) { WRITECOM(COM1, static_cast<CHAR>(value)); }
bool received() { return COMRECEIVED(COM1); }
BYTE read() { return static_cast<BYTE>(READCOM(COM1)); }

}  // namespace testsupport::fakeprogram
