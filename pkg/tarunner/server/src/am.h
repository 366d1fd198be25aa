// The application model the loader starts TAs with: the program-loader
// library calls its hooks to push and map the TA's named capabilities and
// its program argument (the path of its image in "ta_ns").
#pragma once

#include <cstdint>

#include "app_task.h"
#include "ldr/app_model.h"
#include "ta_name_space.h"

namespace VraLoader {

class Am final : public Ldr::App_model {
public:
    // Holds its own references to the loader binary and the image for the
    // launch.
    Am(App_task &task, plat::Cap loader_binary, plat::Cap image);
    ~Am() override;
    Am(const Am &) = delete;
    Am &operator=(const Am &) = delete;

    uint32_t prepare_caps(uint32_t first_index) override { return prepare_ta_caps(first_index); }
    void map_caps(plat::Cap task, uint32_t first_index) override { map_ta_caps(task, first_index); }
    void push_argv_strings() override { push_ta_path(); }
    void push_env_strings() override;
    Task_caps get_task_caps() override;

    // The image's path, from the name space.
    char (&path())[ta_path_size] { return path_; }

    uint32_t prepare_ta_caps(uint32_t index);
    // Pushes the entries of one list.
    uint32_t push_caps(uint32_t index, std::span<const Cap_entry> list);
    void map_ta_caps(plat::Cap task, uint32_t index);
    uint32_t map_ta_cap(plat::Cap task, uint32_t index, std::span<const Cap_entry> list);
    void push_ta_path();

private:
    App_task &task_;
    plat::Cap loader_binary_;
    plat::Cap image_;
    char path_[ta_path_size] = {};
};

}  // namespace VraLoader
