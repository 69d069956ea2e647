// The program's side of the port rig: the serial driver on COM1, apart from the lines'
// headers (the driver's rate names clash with the terminal's).
#pragma once
#include "platform/types.h"

namespace testsupport::fakeprogram {

void startup();
// INITCOM at `rate` 8N1 with the driver's FLOWTYPE `flow`.
void initCom(unsigned rate, int flow);
void exitCom();
void write(BYTE value);
bool received();
BYTE read();

}  // namespace testsupport::fakeprogram
