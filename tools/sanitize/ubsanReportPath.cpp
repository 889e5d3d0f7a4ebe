// Linked into every program of the sanitizer build. g++ links
// UndefinedBehaviorSanitizer as a runtime of its own (libubsan) beside
// AddressSanitizer's, and the report-path setting both export is found in
// ASan's first: UBSan would write its reports to stderr whatever the
// log_path of UBSAN_OPTIONS says, and a child's would be lost. This points
// UBSan's own at that log_path.
#include <dlfcn.h>

#include <cstdlib>
#include <string>

namespace {

struct UbsanReportPath
{
    UbsanReportPath()
    {
        const char* options = std::getenv("UBSAN_OPTIONS");
        if (!options)
            return;
        // The last one counts, as when the runtime reads the options.
        const std::string text = std::string(":") + options;
        const std::string key = ":log_path=";
        const std::size_t at = text.rfind(key);
        if (at == std::string::npos)
            return;
        const std::size_t begin = at + key.size();
        const std::string path = text.substr(begin, text.find(':', begin) - begin);
        void* ubsan = dlopen("libubsan.so.1", RTLD_NOW | RTLD_NOLOAD);
        if (!ubsan)
            return;
        using SetReportPath = void (*)(const char*);
        if (auto set = reinterpret_cast<SetReportPath>(dlsym(ubsan, "__sanitizer_set_report_path")))
            set(path.c_str());
    }
};

const UbsanReportPath ubsanReportPath;

} // namespace
