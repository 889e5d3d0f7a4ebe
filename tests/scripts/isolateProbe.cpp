// A program for tst_isolate that ends the way the sanitizer build's programs
// do when LeakSanitizer's tracer crashes in the leak check at exit: its own
// exit handlers run (the status it ends with is written down, as in every
// program of that build), then the check, registered before the program's
// constructors, reports the crash and ends the process with 23.
//   ISOLATE_PROBE_RUNS    a file that gets a line per run
//   ISOLATE_PROBE_STATUS  the status main returns
//   ISOLATE_PROBE_CRASHES the tracer crashes on the first run only
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

bool firstRun = false;

// The folder of the sanitizers' reports, as isolate.sh names it.
std::string reportPrefix()
{
    const char* options = std::getenv("ASAN_OPTIONS");
    const std::string text = options ? options : "";
    const std::size_t at = text.rfind("log_path=");
    if (at == std::string::npos)
        return {};
    const std::size_t begin = at + 9;
    return text.substr(begin, text.find(':', begin) - begin);
}

void leakCheck()
{
    if (!firstRun || !std::getenv("ISOLATE_PROBE_CRASHES"))
        return;
    const std::string report = reportPrefix() + ".isolateProbe." + std::to_string(getpid());
    if (FILE* out = std::fopen(report.c_str(), "w")) {
        std::fprintf(out, "==%d==LeakSanitizer has encountered a fatal error.\n", getpid());
        std::fclose(out);
    }
    _exit(23);
}

// Before the constructors of the program's other parts, as the runtime is.
__attribute__((constructor(101))) void registerLeakCheck()
{
    std::atexit(leakCheck);
}

} // namespace

int main()
{
    const char* runs = std::getenv("ISOLATE_PROBE_RUNS");
    int count = 0;
    {
        std::ifstream in(runs);
        std::string line;
        while (std::getline(in, line))
            ++count;
    }
    std::ofstream(runs, std::ios::app) << "x\n";
    firstRun = count == 0;
    const char* status = std::getenv("ISOLATE_PROBE_STATUS");
    return firstRun && status ? std::atoi(status) : 0;
}
