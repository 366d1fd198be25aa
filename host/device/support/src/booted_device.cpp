/*
 * Runs one board from a temporary directory of its own. The constructor writes the default device
 * there and keeps its configuration and start description in memory; boot() builds both files
 * afresh from those copies and the options, then starts the board and its normal world. shutdown()
 * drops the board, after which boot() can run again with other options, and the destructor shuts
 * down before it removes the directory. The free functions convert a client UUID and run the
 * sample add command on an open session.
 */
#include "device_rig/booted_device.h"

#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "board/default_device.h"
#include "board/start_description.h"
#include "tee_uuid.h"
#include "warden/ta_install.h"

namespace device_rig {
namespace {

namespace fs = std::filesystem;

std::string read_text(const fs::path &p)
{
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool write_text(const fs::path &p, const std::string &text)
{
    std::ofstream out(p, std::ios::trunc);
    out << text;
    // The flush pushes buffered text out before the stream state is tested, so a write that fails
    // late still counts as a failure.
    return static_cast<bool>(out.flush());
}

// The start description of the options: the default one, or the blocks
// named; the test's steps go before the first go-on signal.
std::string start_text(const std::string &default_start, const Boot_options &o)
{
    std::string text = default_start;
    if (!o.blocks.empty()) {
        text.clear();
        for (const std::string &b : o.blocks)
            text += read_text(fs::path(DEFAULT_START_BLOCKS) / (b + ".txt")) + "\n";
        text += read_text(fs::path(DEFAULT_START_BLOCKS) / "signals.txt");
    }
    // The steps go in at the start of the first line that begins with "signal ". For a line "a"
    // followed by "signal x", find gives 1, the newline, and the steps go in at 2. Text that
    // starts with such a line gives 0, and text without one takes the steps at its end.
    size_t signals = text.starts_with("signal ") ? 0 : text.find("\nsignal ");
    signals = signals == std::string::npos ? text.size() : signals + (signals ? 1 : 0);
    text.insert(signals, o.steps.empty() || o.steps.ends_with('\n') ? o.steps : o.steps + "\n");
    return board::served_only(text);
}

}  // namespace

Booted_device::Booted_device()
{
    char tmpl[] = "/tmp/vk_device_XXXXXX";
    if (!::mkdtemp(tmpl))
        return;
    dir_ = tmpl;
    std::string error;
    if (!board::write_default_device(dir_, error)) {
        std::fprintf(stderr, "device_rig: %s\n", error.c_str());
        return;
    }
    conf_ = read_text(dir_ / board::device_files::config);
    start_ = read_text(dir_ / board::device_files::start);
    // A file that cannot be read comes back as empty text, so this test covers missing and empty
    // files alike.
    ready_ = !conf_.empty() && !start_.empty();
}

Booted_device::~Booted_device()
{
    shutdown();
    if (!dir_.empty()) {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
}

bool Booted_device::boot(const Boot_options &options)
{
    if (!ready_ || board_)
        return false;
    if (!write_text(dir_ / board::device_files::config, conf_ + options.programs) ||
        !write_text(dir_ / board::device_files::start, start_text(start_, options)))
        return false;
    std::string error;
    board_ = board::Board::boot(dir_ / board::device_files::config, error, options.echo, options.prepare);
    if (!board_) {
        std::fprintf(stderr, "device_rig: %s\n", error.c_str());
        return false;
    }
    // If the normal world does not come up, the board stays in place, so its console can still be
    // read; boot() then refuses until shutdown() has run.
    if (board_->boot_normal_world(patience))
        return true;
    print_console();
    return false;
}

bool Booted_device::shutdown()
{
    if (!board_)
        return true;
    // The processes are asked for while the board still exists, and only when its own shutdown
    // succeeded.
    const bool stopped = board_->shutdown() && board_->processes().empty();
    board_.reset();
    return stopped;
}

Tee_uuid warden_uuid(const TEEC_UUID &u)
{
    Tee_uuid w{u.timeLow, u.timeMid, u.timeHiAndVersion, {}};
    std::copy(std::begin(u.clockSeqAndNode), std::end(u.clockSeqAndNode), w.clock_seq_and_node);
    return w;
}

fs::path Booted_device::installed_image(const TEEC_UUID &uuid) const
{
    char name[tee_uuid_text_size];
    tee_uuid_to_text(warden_uuid(uuid), name);
    // An absolute path on the right of / would replace dir_, so the root is stripped first: /a/b
    // becomes a/b.
    return dir_ / board::device_files::sandbox / fs::path(ta_install::system_root).relative_path() /
           (std::string(name) + ta_install::image_suffix);
}

TEEC_Result sample_add(TEEC_Session &session, uint32_t a, uint32_t b, uint32_t *sum, uint32_t *origin)
{
    TEEC_Operation op{};
    op.paramTypes = TEEC_PARAM_TYPES(TEEC_VALUE_INPUT, TEEC_VALUE_OUTPUT, TEEC_NONE, TEEC_NONE);
    op.params[0].value = {a, b};
    const TEEC_Result r = TEEC_InvokeCommand(&session, sample_cmd::add, &op, origin);
    if (r == TEEC_SUCCESS && sum)
        *sum = op.params[1].value.a;
    return r;
}

void Booted_device::print_console() const
{
    if (board_)
        for (const std::string &l : board_->console().lines())
            std::printf("console| %s\n", l.c_str());
}

}  // namespace device_rig
