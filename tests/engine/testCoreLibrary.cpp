// Stands in for a core library: start succeeds unless the path names a
// failure ("fail": an error text, "null": no text at all).
#include <cstring>
#include <string>

namespace {
std::string lastPath;
std::string lastError;
bool running = false;
} // namespace

extern "C" {

const char* start(const char* configPath)
{
    lastPath = configPath;
    if (lastPath.find("null") != std::string::npos)
        return nullptr;
    if (lastPath.find("fail") != std::string::npos) {
        lastError = "start service: open " + lastPath + ": no such file or directory";
        return lastError.c_str();
    }
    running = true;
    return "";
}

#ifndef TESTCORE_WITHOUT_STOP
const char* stop()
{
    if (!running)
        return "service not started";
    running = false;
    return "";
}
#endif

const char* testcore_lastPath()
{
    return lastPath.c_str();
}

int testcore_running()
{
    return running ? 1 : 0;
}
}
