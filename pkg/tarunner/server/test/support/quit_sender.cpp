// A task other than a TA's parent that asks the TA on "target" to quit. It
// ends with 0 when the TA refused, 1 when the TA took the request.
#include "platform/env.h"
#include "platform/ipc.h"
#include "tarunner/ta_channel.h"

int main()
{
    plat::utcb().mr[0] = VraMgmt::TA_CMD_QUIT;
    plat::Msgtag t = plat::call(plat::env().get_cap("target"), plat::Msgtag(0, 1));
    return !t.has_error() && t.label() == -22 ? 0 : 1;
}
