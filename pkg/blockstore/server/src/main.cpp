// The storage server: starts up, then serves every partition and pipe gate
// on its main thread.
#include "platform/server.h"
#include "startup.h"

int main()
{
    static blockstore::Storage storage;
    plat::Registry registry;
    if (const int r = blockstore::start_storage_server(storage, registry); r != 0)
        return r;
    registry.loop();
}
