/*
 * Turns the text that says which programs start, with which capabilities and signals, into an
 * ordered list of steps. Parser takes it line by line: a program or signal line adds a step, and a
 * cap line adds to the program step just before it. The first error ends the parse with its line
 * number. Whether each gate has a server is checked only after the last line, so a gate may be
 * used above the line that serves it. served_only works apart from this, on the raw text.
 */
#include "board/start_description.h"

#include <map>
#include <regex>
#include <sstream>

#include "outside/text_format.h"
#include "platform/env.h"

namespace board {
namespace {

constexpr size_t max_args = 16;

class Parser {
public:
    // Keeps references only, so both sets and the error string must outlive the parser.
    Parser(const std::set<std::string> &programs, const std::set<std::string> &services, std::string &error)
        : programs_(programs), services_(services), error_(error)
    {}

    bool parse(std::string_view text)
    {
        for (const outside::Text_line &l : outside::split_lines(text)) {
            line_ = l.number;
            if (!entry(l.words))
                return false;
        }
        return check();
    }
    Start_description &result() { return d_; }

private:
    bool fail(std::string_view what)
    {
        error_ = outside::line_error(line_, what);
        return false;
    }

    bool entry(const std::vector<std::string> &w)
    {
        // Needs at least one word in the line; w[0] is read unchecked.
        if (w[0] == "start" || w[0] == "next")
            return program(w);
        if (w[0] == "cap")
            return cap(w);
        if (w[0] == "signal")
            return signal(w);
        return fail("unknown entry '" + w[0] + "'");
    }

    bool program(const std::vector<std::string> &w)
    {
        bool at_boot = w[0] == "start";
        if (w.size() < 2)
            return fail("'" + w[0] + "' needs a program");
        // The keyword and the program are not arguments: 18 words give 16 and pass, 19 fail. The
        // size check above keeps the subtraction from wrapping below zero.
        if (w.size() - 2 > max_args)
            return fail("too many arguments");
        if (!programs_.count(w[1]))
            return fail("unknown program '" + w[1] + "'");
        if (!started_.insert(w[1]).second)
            return fail("duplicate program '" + w[1] + "'");
        // All 'start' lines come before anything paced: 'start a', 'next b', 'start c' fails at
        // the third line.
        if (at_boot && paced_)
            return fail("'start' after the first 'next' or 'signal'");
        paced_ = paced_ || !at_boot;
        Start_step s;
        s.at_boot = at_boot;
        s.line = line_;
        s.program = w[1];
        s.args.assign(w.begin() + 2, w.end());
        d_.steps.push_back(std::move(s));
        return true;
    }

    bool cap(const std::vector<std::string> &w)
    {
        if (w.size() != 3 && !(w.size() == 4 && w[3] == "serve"))
            return fail("'cap' takes a name, a gate and 'serve'");
        // A signal step ends the program's block, so a cap line right after a signal is refused as
        // well.
        if (d_.steps.empty() || d_.steps.back().kind != Start_step::Kind::program)
            return fail("'cap' without a program");
        const std::string &name = w[1];
        if (name.size() > plat::cap_name_max)
            return fail("capability name '" + name + "' is longer than 16 bytes");
        Start_step &s = d_.steps.back();
        for (const Start_cap_entry &c : s.caps)
            if (c.name == name)
                return fail("duplicate capability name '" + name + "'");
        bool serve = w.size() == 4;
        if (!gate_ok(w[2], serve))
            return false;
        // emplace leaves an existing entry alone and reports false, which is how a second server
        // for the gate is found. Without 'serve' nothing is entered.
        if (serve && !server_.emplace(w[2], s.program).second)
            return fail("gate '" + w[2] + "' has a server already");
        if (serve)
            d_.gates.insert(w[2]);
        // Keeps the first line that uses the gate; later uses change nothing.
        uses_.emplace(w[2], line_);
        s.caps.push_back({name, w[2], serve});
        return true;
    }

    bool signal(const std::vector<std::string> &w)
    {
        if (w.size() != 3)
            return fail("'signal' takes a gate and an opcode");
        auto op = outside::parse_number(w[2]);
        // The bound makes the cast to 32 bits below lossless: 0xFFFFFFFF passes, 0x100000000 is
        // refused.
        if (!op || *op > 0xFFFFFFFFu)
            return fail("bad opcode '" + w[2] + "'");
        if (!gate_ok(w[1], false))
            return false;
        uses_.emplace(w[1], line_);
        paced_ = true;
        Start_step s;
        s.kind = Start_step::Kind::signal;
        s.line = line_;
        s.gate = w[1];
        s.opcode = static_cast<uint32_t>(*op);
        d_.steps.push_back(std::move(s));
        return true;
    }

    // A name with the board prefix must continue with a known service and can't be served by a
    // program; other names only need to be simple here, as their server may come later. On failure
    // the error is already set.
    bool gate_ok(const std::string &gate, bool serve)
    {
        if (gate.starts_with(board_gate_prefix)) {
            if (!services_.count(gate.substr(board_gate_prefix.size())))
                return fail("unknown board service '" + gate + "'");
            if (serve)
                return fail("board gate '" + gate + "' cannot be served by a program");
            return true;
        }
        if (!outside::is_simple_name(gate))
            return fail("bad gate name '" + gate + "'");
        return true;
    }

    // Every gate that is used must have a server.
    bool check()
    {
        // Goes through the gates in name order, so with several unserved the one reported is first
        // by name, not by line.
        for (const auto &[gate, line] : uses_)
            if (!gate.starts_with(board_gate_prefix) && !server_.count(gate)) {
                // fail reports line_, which still stands at the last line parsed, so it is set
                // back to the gate's first use.
                line_ = line;
                return fail("gate '" + gate + "' is served by no program");
            }
        return true;
    }

    const std::set<std::string> &programs_;
    const std::set<std::string> &services_;
    std::string &error_;
    unsigned line_ = 0;
    bool paced_ = false;
    std::set<std::string> started_;
    std::map<std::string, std::string> server_;  // gate -> the program that serves it
    std::map<std::string, unsigned> uses_;       // gate -> first line that uses it
    Start_description d_;
};

}  // namespace

std::optional<Start_description> parse_start_description(std::string_view text,
                                                         const std::set<std::string> &programs,
                                                         const std::set<std::string> &board_services,
                                                         std::string &error)
{
    Parser p(programs, board_services, error);
    if (!p.parse(text))
        return std::nullopt;
    return std::move(p.result());
}

// Drops the cap lines whose gate no program in the text serves, in two passes: the first collects
// the served gates, the second copies the lines. 'cap a x' stays only if a line such as 'cap b x
// serve' is there too.
std::string served_only(std::string_view text)
{
    const std::string start(text);
    std::set<std::string> served;
    const std::regex serving("cap \\S+ (\\S+) serve");
    for (std::sregex_iterator m(start.begin(), start.end(), serving), end; m != end; ++m)
        served.insert((*m)[1]);
    std::istringstream in(start);
    std::string out;
    // Must match the whole line, so 'serve' lines and gates with a colon in their name don't match
    // and are kept.
    const std::regex plain_cap("cap \\S+ ([^\\s:]+)");
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        // Each kept line gets a newline, even a last one that had none.
        if (!std::regex_match(line, m, plain_cap) || served.count(m[1]))
            out += line + "\n";
    }
    return out;
}

}  // namespace board
