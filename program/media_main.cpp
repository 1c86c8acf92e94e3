// vistaro-media: the viewer's media process. Started by the viewer with
// its end of the channel as descriptor 3 and the viewer's pid
// ("--parent PID"); nothing else comes by arguments or environment. Sets
// itself up, enters its sandbox, says hello and serves requests until the
// channel closes or the viewer is gone.
#include "core/Log.h"
#include "media/MediaChannel.h"
#include "net/OpenSsl.h"
#include "stream/FfmpegLog.h"
#include "stream/MediaServer.h"
#include "stream/Sandbox.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <netdb.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#ifdef VISTARO_SANITIZED
// A crash or abort here is a fault the viewer must see as a signal (the
// tests order them): the sanitizers leave those signals to the kernel.
// A small quarantine: the grab's memory bound watches the resident size.
extern "C" const char* __asan_default_options()
{
    return "handle_segv=0:handle_abort=0:handle_sigbus=0:quarantine_size_mb=8:thread_local_quarantine_size_kb=64";
}
extern "C" const char* __tsan_default_options() { return "handle_segv=0:handle_abort=0:handle_sigbus=0"; }
#endif

int main(int argc, char** argv)
{
    long parent = 0;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--parent") == 0)
            parent = std::strtol(argv[i + 1], nullptr, 10);
    // Ends with the viewer, also when the viewer died before this line.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || parent <= 0 || ::getppid() != parent) {
        std::fprintf(stderr, "vistaro-media: run by the viewer only\n");
        return 2;
    }
    int type = 0;
    socklen_t length = sizeof type;
    if (::getsockopt(media::kChannelFd, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_SEQPACKET) {
        std::fprintf(stderr, "vistaro-media: no channel on descriptor %d\n", media::kChannelFd);
        return 2;
    }
    // Nothing of the viewer's but the channel.
    ::syscall(SYS_close_range, media::kChannelFd + 1, ~0U, 0);
    std::signal(SIGPIPE, SIG_IGN);
    // One arena: each thread's own would reserve 64 MiB of address space.
    ::mallopt(M_ARENA_MAX, 1);

    stream::prepareServing(media::kChannelFd);
    stream::routeFfmpegLog();
    // The resolver's configuration and modules, loaded before the sandbox.
    addrinfo hints {};
    hints.ai_flags = AI_NUMERICHOST;
    addrinfo* found = nullptr;
    if (::getaddrinfo("127.0.0.1", "554", &hints, &found) == 0)
        ::freeaddrinfo(found);
    // The TLS library (HLS over https) is loaded on demand, and the sandbox
    // opens no libraries: loaded now, or its failure kept to be reported.
    std::string tlsMissing;
    openSsl(&tlsMissing);

    std::string error, note;
    if (!stream::enterSandbox(&error, &note)) {
        std::fprintf(stderr, "vistaro-media: %s\n", error.c_str());
        return 3;
    }
    if (!note.empty())
        Log::write(("media process: " + note).c_str());
    media::Message hello(media::Kind::Hello);
    hello.setInt(media::Field::Pid, ::getpid());
    hello.setInt(media::Field::Version, media::kChannelVersion);
    if (media::sendMessage(media::kChannelFd, hello) != media::Io::Ok)
        return 0;
    return stream::serveChannel(media::kChannelFd);
}
