/*
 * Only checks arguments: an empty range passes, a reversed one gives -22.
 */
#include "platform/task_ops.h"

namespace plat {

int cache_op(unsigned op, uintptr_t start, uintptr_t end)
{
    bool known = op == cache_ops::clean_invalidate || op == cache_ops::invalidate;
    return known && start <= end ? 0 : -22;
}

}  // namespace plat
