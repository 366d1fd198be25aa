// The "VSD" server thread.
#pragma once

// Starts the thread that serves "VSD" and waits until it has registered the
// name space on its initial capability. true when it serves; false when the
// name space could not be registered (the thread has ended) or the thread
// could not be made.
bool start_verify_server();
