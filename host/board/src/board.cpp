/*
 * Assembles a device on the host from a configuration file and its neighbours, and runs it.
 * Board::boot() loads the descriptions and secrets, fills the RAM, builds Parts with its services,
 * threads and gates, and then lets the start script run its steps, each of which signals a gate or
 * starts a program. Board's other methods mostly pass through to Parts, which owns all the state.
 * The normal world's half follows separately: boot_normal_world() needs the queues to be ready
 * before it hands over memory and starts the driver. shutdown(), which the destructor also calls,
 * stops the driver, then the programs, then releases the gates.
 */
#include "board/board.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "blockstore/rpmb_frame.h"
#include "board/boot_page.h"
#include "board/device_monitor.h"
#include "board/log_mask.h"
#include "board/start_description.h"
#include "casket/header_label.h"
#include "normal_world_side.h"
#include "outside/capmgr_service.h"
#include "outside/icu_service.h"
#include "outside/mem_service.h"
#include "outside/pid_watch.h"
#include "outside/rom_namespace.h"
#include "outside/sem_service.h"
#include "outside/server_thread.h"
#include "platform/cap_alloc.h"
#include "platform/env.h"
#include "platform/factory.h"
#include "platform/kernel_page.h"
#include "portico/nq_layout.h"
#include "programs.h"
#include "start_script.h"
#include "tee_driver/driver_protocol.h"
#include "tee_driver/tee_driver.h"
#include "vkvfs/window.h"

namespace board {

namespace nq = portico::nq;

namespace {

std::string hex(uint64_t v)
{
    // Room for "0x", 16 digits and the terminating zero.
    char text[19];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(v));
    return text;
}

namespace svc {
// Keys of shared_gates. A start step reaches one of these services by writing board_gate_prefix
// before its name.
constexpr const char *sem = "TZ_sem";
constexpr const char *mem = "memory_client";
constexpr const char *mem_ns = "memory_client_ns";
constexpr const char *rom = "rom";
constexpr const char *icu = "icu";
constexpr const char *capmgr = "TZ_capmgr";
constexpr const char *go_on = "ned_goon_signal";
}  // namespace svc

// The threshold takes bits 2 to 4 of the log word, mask 0x1c: level 3 is stored as 0xc. The masked
// bit lies outside that mask, so a change of threshold leaves it alone.
constexpr uint32_t log_threshold_shift = 2;
constexpr uint32_t log_threshold_mask = 0x7u << log_threshold_shift;
constexpr uint32_t log_masked_bit = 1u << 29;
// How long a start step's call to a gate may take.
constexpr auto signal_timeout = plat::Timeout::ms(30000);

// Packs a UUID into four 32-bit words. time_mid is the low half of the second word, so 0x1234 and
// 0x5678 give 0x56781234; the last eight bytes are read as two little-endian words, so 1, 2, 3, 4
// give 0x04030201.
outside::Uuid_words uuid_words(const Tee_uuid &u)
{
    const auto &c = u.clock_seq_and_node;
    auto le = [&](int i) {
        return uint32_t{c[i]} | uint32_t{c[i + 1]} << 8 | uint32_t{c[i + 2]} << 16 | uint32_t{c[i + 3]} << 24;
    };
    return {u.time_low, uint32_t{u.time_mid} | uint32_t{u.time_hi_and_version} << 16, le(0), le(4)};
}

// None when the file cannot be opened; an empty file gives an empty string.
std::optional<std::string> read_file(const std::filesystem::path &p)
{
    std::ifstream in(p);
    if (!in)
        return std::nullopt;
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// For each gate, the index of the last step that uses it.
std::map<std::string, size_t> last_uses(const Start_description &d)
{
    std::map<std::string, size_t> last;
    // Later steps overwrite earlier ones, which leaves the last index. release_gates_after() looks
    // up each gate it holds with at(), so a gate of the description needs at least one step that
    // uses it.
    for (size_t i = 0; i < d.steps.size(); ++i) {
        const Start_step &s = d.steps[i];
        if (s.kind == Start_step::Kind::signal)
            last[s.gate] = i;
        for (const Start_cap_entry &c : s.caps)
            last[c.gate] = i;
    }
    return last;
}

}  // namespace

// Declaration order is part of the design. Members are destroyed in reverse, so programs goes
// first, then the server threads, and after them the objects those threads call. The constructor
// also builds mem from ram and rom from dir, which must therefore stand before them.
struct Board::Parts {
    Parts(Device_config c, std::filesystem::path d, std::unique_ptr<Nw_ram> r, bool echo)
        : config(std::move(c)), dir(std::move(d)), ram(std::move(r)), console(echo), mem(*ram, false),
          mem_ns(*ram, true), rom(dir / device_files::rom),
          programs(console, {monitor, log_mask, page}, kernel_thread, dir)
    {}
    // Frees the gates that the start steps left over; after shutdown() the map is already empty
    // and this does nothing.
    ~Parts() { release_gates(); }

    // Replaces the whole word, threshold and masked bit included. page_lock spans both writes, so
    // the page and log_word cannot end up with different values.
    void set_log_word(uint32_t value)
    {
        std::lock_guard g(page_lock);
        log_word = value;
        page.set_log_word(value);
    }
    // Changes the threshold bits and keeps the rest: 0x2000000c with level 1 becomes 0x20000004.
    // level has to fit three bits, 0 to 7, or it would reach into the neighbouring ones.
    void set_log_threshold(uint32_t level)
    {
        std::lock_guard g(page_lock);
        log_word = (log_word & ~log_threshold_mask) | level << log_threshold_shift;
        page.set_log_word(log_word);
    }
    void run_step(size_t index, const Start_step &step);
    void signal(const Start_step &step);
    plat::Cap gate(const std::string &name);
    void release_gates_after(size_t index);
    void release_gates();

    Device_config config;
    std::filesystem::path dir;
    std::unique_ptr<Nw_ram> ram;
    plat::Kernel_page page;
    std::mutex page_lock;   // guards log_word
    uint32_t log_word = 0;  // as published
    Monitor monitor;
    Log_mask log_mask;
    Console console;

    outside::Pid_watch sem_watch;
    outside::Sem_table sems{sem_watch};
    outside::Sem_service sem{sems};
    outside::Mem_service mem;
    outside::Mem_service mem_ns;
    outside::Rom_namespace rom;
    outside::Icu_service icu;
    std::vector<std::unique_ptr<outside::Recording_endpoint>> endpoints;  // as config.capmgr
    std::unique_ptr<outside::Capmgr_service> capmgr;
    std::unique_ptr<Start_script> script;
    std::unique_ptr<Go_on_signal> go_on;
    std::unique_ptr<nw::Rpmb_device> rpmb;            // a device node of the normal world's agent
    std::unique_ptr<Normal_world_side> normal_world;  // uses icu; outlives the threads that call it
    std::unique_ptr<tee_driver::Tee_driver> driver;   // uses normal_world and ram

    outside::Server_thread kernel_thread;           // kernel channels and parent gates
    outside::Server_thread service_thread;          // outside services
    outside::Server_thread icu_thread{1};           // "icu" takes a capability with each request
    outside::Server_thread script_thread;           // "ned_goon_signal"
    std::map<std::string, plat::Cap> shared_gates;  // board services by name
    std::mutex gates_lock;                          // guards gates
    std::map<std::string, plat::Cap> gates;         // the start description's, until their last use
    std::map<std::string, size_t> gate_last_use;
    Programs programs;
};

// Sends the opcode as a single word and waits for the reply. A failure, such as a gate already
// released, is reported on the console, and the start goes on with the next step.
void Board::Parts::signal(const Start_step &step)
{
    plat::Msg_stream ios;
    ios.put_u32(step.opcode);
    plat::Msgtag t = ios.call(gate(step.gate), 0, {signal_timeout, signal_timeout});
    if (plat::ipc_failed(t))
        console.say("signal " + std::to_string(step.opcode) + " to " + step.gate + " failed (" +
                    std::to_string(plat::ipc_result(t)) + ")");
}

void Board::Parts::run_step(size_t index, const Start_step &step)
{
    if (step.kind == Start_step::Kind::signal) {
        signal(step);
    } else {
        Program_spec spec{step.program, config.programs.at(step.program), step.args, {}};
        for (const Start_cap_entry &c : step.caps) {
            // A prefixed name means a board service, whose gate stays in shared_gates as long as
            // the board. Other names are the description's own gates, which gate() returns as
            // invalid_cap once they are released.
            plat::Cap g = c.gate.starts_with(board_gate_prefix)
                              ? shared_gates.at(c.gate.substr(board_gate_prefix.size()))
                              : gate(c.gate);
            // A program that serves the gate gets the server right on top; the others get the same
            // gate without it.
            spec.caps.push_back(
                {c.name, g, c.serve ? plat::rights::all | plat::rights::server : plat::rights::all});
        }
        console.say("starting " + step.program);
        programs.start(spec);
    }
    // Comes after the call or the start, since both still look the gate up; released earlier, it
    // would reach the program as an invalid capability.
    release_gates_after(index);
}

plat::Cap Board::Parts::gate(const std::string &name)
{
    std::lock_guard g(gates_lock);
    auto it = gates.find(name);
    return it == gates.end() ? plat::invalid_cap : it->second;
}

// The board lets go of a gate once the last program that uses it has it, so
// that the gate dies with its server.
void Board::Parts::release_gates_after(size_t index)
{
    std::lock_guard g(gates_lock);
    // erase() returns the next element, so the iterator is advanced by hand only when nothing was
    // erased.
    for (auto it = gates.begin(); it != gates.end();)
        if (gate_last_use.at(it->first) == index) {
            plat::cap_free(it->second);
            it = gates.erase(it);
        } else {
            ++it;
        }
}

// Returns null with the reason in error on failure; what was built until then goes with the local
// pointers. The objects in extra_services are not owned and must outlive the board, whose service
// thread calls them.
std::unique_ptr<Board> Board::boot(const std::filesystem::path &config_file, std::string &error, bool echo,
                                   const std::function<void(Board &)> &prepare,
                                   const std::map<std::string, plat::Server_object *> &extra_services)
{
    auto config = load_device_config(config_file, error);
    if (!config)
        return nullptr;
    const std::filesystem::path dir = config_file.parent_path().empty() ? "." : config_file.parent_path();

    auto text = read_file(dir / device_files::start);
    if (!text) {
        error = "cannot read the start description";
        return nullptr;
    }
    std::set<std::string> programs;
    // A program whose file is missing or not executable is left out of the names that the parser
    // gets.
    for (const auto &[name, path] : config->programs)
        if (::access(path.c_str(), X_OK) == 0)
            programs.insert(name);
    std::set<std::string> services = {svc::sem, svc::mem,    svc::mem_ns, svc::rom,
                                      svc::icu, svc::capmgr, svc::go_on};
    // Makes the caller's services known to the parser, so that start steps can name them too.
    for (const auto &[name, obj] : extra_services)
        services.insert(name);
    auto description = parse_start_description(*text, programs, services, error);
    if (!description) {
        error = std::string(device_files::start) + " " + error;
        return nullptr;
    }

    auto secrets = load_boot_secrets(dir / device_files::secrets, error);
    if (!secrets)
        return nullptr;
    auto ram = Nw_ram::create(config->ram, config->secure);
    auto page = make_boot_page(*config, *secrets);
    // The boot page is in RAM before any program can start.
    if (!ram || !ram->write(config->boot_page, page)) {
        error = "cannot make the device's RAM";
        return nullptr;
    }
    ::mkdir((dir / device_files::sandbox).c_str(), 0700);
    // The normal world's directories for files the secure side leaves there
    // (the log-key file, the storage partitions).
    std::error_code ec;
    std::filesystem::create_directories(dir / device_files::sandbox / "mnt/vendor/persist", ec);
    std::filesystem::create_directories(dir / device_files::sandbox / "data/vendor/wyx", ec);

    // config and ram are moved from here, so the code below uses d.config and d.ram. Parts lives
    // on the heap and keeps its address when p moves into the Board, which is why the functions
    // below may capture d by reference.
    auto p = std::make_unique<Parts>(std::move(*config), dir, std::move(ram), echo);
    Parts &d = *p;
    // Level 3 with masking on gives 0xc | 0x20000000 = 0x2000000c.
    d.set_log_word(d.config.log_level << log_threshold_shift | (d.config.log_masked ? log_masked_bit : 0));
    d.page.set_platform_word(d.config.platform_word);
    if (const auto &label = d.config.file_header_label)
        d.rom.add_file(casket::header_label_file, {label->begin(), label->end()});
    d.normal_world =
        Normal_world_side::create(*d.ram, d.config.queue_memory, dir / device_files::sandbox, [&d] {
            // With a negative queue_irq, requests are posted without an interrupt.
            if (d.config.queue_irq >= 0)
                d.icu.raise(static_cast<uint32_t>(d.config.queue_irq));
        });
    if (!d.normal_world) {
        error = "cannot set up the normal world's queues";
        return nullptr;
    }
    d.rpmb =
        nw::Rpmb_device::open(dir / device_files::rpmb, d.config.rpmb_blocks, d.config.rpmb_max_write, error);
    if (!d.rpmb)
        return nullptr;
    // The agent gets a plain pointer; rpmb is declared before normal_world in Parts and so
    // outlives the agent.
    d.normal_world->agent().add_device(blockstore::rpmb::device_node, d.rpmb.get());
    // Ties the monitor's calls to the rest of the device: the log threshold, the queues' setup and
    // notifications, and the state of the RPMB key. It needs normal_world and rpmb, so it follows
    // both.
    install_device_handlers(d.monitor, d.config,
                            {[&d](uint32_t level) { d.set_log_threshold(level); },
                             [&d] { d.normal_world->queues().queues_ready(); },
                             [&d] { d.normal_world->queues().notified(); },
                             [&d] { return d.rpmb->key_programmed(); }});

    d.shared_gates[svc::sem] = d.service_thread.add(&d.sem);
    d.shared_gates[svc::mem] = d.service_thread.add(&d.mem);
    d.shared_gates[svc::mem_ns] = d.service_thread.add(&d.mem_ns);
    d.shared_gates[svc::rom] = d.service_thread.add(&d.rom);
    d.shared_gates[svc::icu] = d.icu_thread.add(&d.icu);
    std::vector<outside::Capmgr_service::Target> targets;
    for (const Capmgr_entry &e : d.config.capmgr) {
        // Endpoint i belongs to entry i of config.capmgr, and capmgr_messages() relies on the
        // matching index.
        d.endpoints.push_back(std::make_unique<outside::Recording_endpoint>());
        targets.push_back({uuid_words(e.uuid), e.kind, d.service_thread.add(d.endpoints.back().get())});
    }
    d.capmgr = std::make_unique<outside::Capmgr_service>(std::move(targets));
    d.shared_gates[svc::capmgr] = d.service_thread.add(d.capmgr.get());
    for (const auto &[name, obj] : extra_services)
        d.shared_gates[name] = d.service_thread.add(obj);

    // All gates exist before the first step, so a step can hand a program a gate whose server is
    // started by a later one.
    for (const std::string &g : description->gates) {
        plat::Cap gate = plat::cap_alloc();
        plat::Msgtag t = plat::factory_create_gate(plat::env().factory(), gate);
        if (plat::ipc_failed(t)) {
            error = "cannot make gate " + g;
            return nullptr;
        }
        d.gates[g] = gate;
    }
    // Has to come before the steps are moved into the script on the next line.
    d.gate_last_use = last_uses(*description);
    d.script = std::make_unique<Start_script>(
        std::move(description->steps), [&d](size_t i, const Start_step &s) { d.run_step(i, s); }, d.console);
    d.go_on = std::make_unique<Go_on_signal>(*d.script);
    d.shared_gates[svc::go_on] = d.script_thread.add(d.go_on.get());
    // One check for all the add() calls above: a service without a valid gate ends the boot before
    // any program runs.
    for (const auto &[name, gate] : d.shared_gates)
        if (!gate.is_valid()) {
            error = "cannot serve " + name;
            return nullptr;
        }

    d.console.say("normal-world RAM " + hex(d.config.ram.base) + " + " + hex(d.config.ram.size) +
                  ", queue memory " + hex(d.config.queue_memory.base) + " + " +
                  hex(d.config.queue_memory.size));
    std::string served;
    for (const auto &[name, gate] : d.shared_gates)
        served += " " + name;
    d.console.say("serving" + served);
    std::unique_ptr<Board> b(new Board(std::move(p)));
    // Runs while the services are up and no step has been taken, the caller's chance to set up
    // what the programs should find at their start.
    if (prepare)
        prepare(*b);
    b->p_->script->boot();
    return b;
}

Board::Board(std::unique_ptr<Parts> p) : p_(std::move(p)) {}

Board::~Board()
{
    shutdown();
}

void Board::Parts::release_gates()
{
    std::lock_guard g(gates_lock);
    for (auto &[name, gate] : gates)
        plat::cap_free(gate);
    gates.clear();
}

// Returns what stop_all() reports about the programs. The gates go last, which also ends the calls
// described below.
bool Board::shutdown(std::chrono::milliseconds timeout)
{
    p_->driver.reset();  // a client's request still waiting is not answered
    bool clean = p_->programs.stop_all(timeout);
    // A start step still calling a gate of a program that is gone fails once
    // the board lets go of the gate.
    p_->release_gates();
    return clean;
}

const Device_config &Board::config() const
{
    return p_->config;
}
Console &Board::console()
{
    return p_->console;
}
Monitor &Board::monitor()
{
    return p_->monitor;
}
Nw_ram &Board::ram()
{
    return *p_->ram;
}
bool Board::raise_irq(uint32_t number)
{
    return p_->icu.raise(number);
}

void Board::set_log_word(uint32_t value)
{
    p_->set_log_word(value);
}

void Board::set_platform_word(uint32_t value)
{
    p_->page.set_platform_word(value);
}

uint32_t Board::log_word() const
{
    // A monitor call can change the threshold on another thread, hence the lock for a plain read.
    std::lock_guard g(p_->page_lock);
    return p_->log_word;
}

// timeout limits the wait for room in the ring, not the wait for an answer; that is
// wait_answer()'s own.
std::optional<uint64_t> Board::post(const nwq::Nq_entry &request, std::chrono::milliseconds timeout)
{
    return p_->normal_world->queues().post(request, timeout);
}

std::optional<nwq::Nq_entry> Board::wait_answer(uint64_t cookie, std::chrono::milliseconds timeout)
{
    return p_->normal_world->queues().wait_answer(cookie, timeout);
}

bool Board::give_window(uint64_t pa, uint64_t size, std::chrono::milliseconds timeout)
{
    return p_->normal_world->give_window(pa, size, timeout);
}

bool Board::wait_queues_ready(std::chrono::milliseconds timeout)
{
    // The queues' own state, not the monitor's count of the call, which
    // rises before the call has rewritten part 0's header: a request posted
    // in between would be wiped out by it.
    return p_->normal_world->queues().wait_ready(timeout);
}

// Each wait below gets the full timeout, so the whole call can last several times as long. False
// means that a step failed or ran out of time; the steps done before it are not undone.
bool Board::boot_normal_world(std::chrono::milliseconds timeout)
{
    constexpr uint64_t window_align = uint64_t{1} << 20;
    const Phys_range &q = p_->config.queue_memory;
    const Phys_range &pool = p_->config.shm_pool;
    const uint64_t after = std::max(q.base + q.size, pool.base + pool.size);
    // Rounds up to the next 1 MiB boundary above both the queue memory and the pool, so the window
    // overlaps neither: 0x80123000 becomes 0x80200000, and an address already on a boundary stays.
    const uint64_t window = (after + window_align - 1) & ~(window_align - 1);
    if (!wait_queues_ready(timeout) || !give_window(window, vkvfs::window_min, timeout))
        return false;
    // Posts one request and waits for its answer. True says that an answer came in time, not what
    // it contains.
    auto exchange = [&](uint64_t command, uint64_t sub, uint64_t pa, uint64_t size) {
        nwq::Nq_entry e;
        e.command = command;
        e.sub_command = sub;
        e.param0 = pa;
        e.param1 = size;
        const auto cookie = post(e, timeout);
        return cookie && wait_answer(*cookie, timeout);
    };
    constexpr uint64_t register_pool = 2;
    if (!exchange(nq::core_tee, 0, 0, 0))
        return false;
    // Without a pool the normal world counts as booted, and no driver is started.
    if (pool.size == 0)
        return true;
    // The gate is told of the pool before the driver starts, as the driver is given the same
    // memory to work with.
    if (!exchange(nq::client_api, register_pool, pool.base, pool.size))
        return false;
    std::string error;
    p_->driver = tee_driver::Tee_driver::start(client_device(), *p_->ram, pool.base, pool.size,
                                               p_->normal_world->queues(), error);
    // The reason goes to the console, since the caller gets just false.
    if (!p_->driver)
        p_->console.say(error);
    return p_->driver != nullptr;
}

std::filesystem::path Board::client_device() const
{
    return p_->dir / tee_driver::socket_name;
}

nw::Rpmb_device &Board::rpmb()
{
    return *p_->rpmb;
}

std::optional<std::string> Board::property(const std::string &name) const
{
    return p_->normal_world->agent().property(name);
}

std::vector<std::vector<uint32_t>> Board::capmgr_messages(const Tee_uuid &uuid, uint32_t kind) const
{
    // The first entry with this uuid and kind counts. No match gives an empty list, the same as an
    // endpoint that has recorded nothing.
    for (size_t i = 0; i < p_->config.capmgr.size(); ++i)
        if (p_->config.capmgr[i].uuid == uuid && p_->config.capmgr[i].kind == kind)
            return p_->endpoints[i]->messages();
    return {};
}

// Gives the caller a capability of its own with the rws rights. For an unknown name, or once the
// last step that uses the gate is done, the result is invalid_cap.
plat::Cap Board::copy_gate(const std::string &name) const
{
    const plat::Cap gate = p_->gate(name);
    return gate.is_valid() ? plat::cap_copy(gate, plat::rights::rws) : plat::invalid_cap;
}

std::vector<int> Board::processes() const
{
    return p_->programs.processes();
}

}  // namespace board
