// kernite: the key and device-info server. It runs before the gate, whose
// first act hands it the boot page; it reports nothing at start.
#include "key_buffers.h"
#include "key_service.h"
#include "key_table.h"
#include "platform/ipc.h"

int main()
{
    static kernite::Key_buffers buffers;  // touched only by the "TZ_key" thread
    kernite::start_key_services(kernite::key_table(), buffers);
    for (;;)
        plat::sleep(plat::Timeout::never());
}
