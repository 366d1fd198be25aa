// The library's last error is the storage client library's error word.
#pragma once

#include "lib_zel_sst/sst.h"

namespace casket {

// Sets the error word to error (an errno value) and gives -1.
inline int failed(int error)
{
    sst_l2_set_error(error);
    return -1;
}

}  // namespace casket
