/*
 * Rows are indexed by Frame_type, so their order is fixed. Capacities agree: 96 * 2 = 192 names,
 * 400 / 4 = 100 runs.
 */
#include "store/control_layout.h"

#include "core/partitions.h"

const Frame_map_row frame_map[frame_type_count] = {
    {store_parts::ctrl_name, 128, 192, 96, 2, 0},
    {store_parts::ctrl_tainfo, 64, 100, 25, 4, 0},
    {store_parts::ctrl_bind_info, 64, 100, 25, 4, 0},
    {store_parts::ctrl_bind_data, 0, 100, 400, 0, 4},
};
