// A load generator of its own process, so a server's figures are taken as
// a phone sees them, not through the generator's event loop: `crowd` idle
// connections held open (each reopened as soon as the server closes it)
// while `clients` connections send one request each, again and again, for
// `seconds`, on one epoll loop over loopback. Prints one line:
//
//   ok N failed N seconds S p50 MS p99 MS max MS held N reopened N
//
//   bench_loadgen PORT CLIENTS SECONDS EXPECTED_BYTES [CROWD [LATENCIES]]
//
// EXPECTED_BYTES is the size of a whole answer; anything else is a failure.
// LATENCIES, a file, receives every answer's latency in ms, one a line, so
// that several generators' percentiles can be taken together.
#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {
const char kRequest[] = "GET /status HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

using Clock = std::chrono::steady_clock;

struct Peer {
    int fd = -1;
    bool isCrowd = false;
    bool connected = false;
    size_t received = 0;
    bool okStart = false;
    Clock::time_point begun;
};

int openTo(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 &&
        errno != EINPROGRESS) {
        ::close(fd);
        return -1;
    }
    return fd;
}

double percentile(std::vector<double> values, double p) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5));
    return values[index];
}
} // namespace

int main(int argc, char* argv[]) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s PORT CLIENTS SECONDS EXPECTED_BYTES [CROWD [LATENCIES]]\n",
                     argv[0]);
        return 2;
    }
    const int port = std::atoi(argv[1]);
    const int clients = std::atoi(argv[2]);
    const double seconds = std::atof(argv[3]);
    const size_t expected = size_t(std::atol(argv[4]));
    const int crowd = argc > 5 ? std::atoi(argv[5]) : 0;
    const char* latencyFile = argc > 6 ? argv[6] : nullptr;

    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    const int epoll = ::epoll_create1(EPOLL_CLOEXEC);
    std::vector<Peer> peers(size_t(crowd + clients));
    long long ok = 0;
    long long failed = 0;
    long long reopened = 0;
    int held = 0;
    std::vector<double> latencies;
    latencies.reserve(1 << 20);

    const auto open = [&](size_t index) {
        Peer& peer = peers[index];
        peer.fd = openTo(port);
        peer.connected = false;
        peer.received = 0;
        peer.okStart = false;
        peer.begun = Clock::now();
        if (peer.fd < 0)
            return false;
        epoll_event event{};
        event.events = EPOLLOUT | EPOLLIN | EPOLLRDHUP;
        event.data.u64 = index;
        ::epoll_ctl(epoll, EPOLL_CTL_ADD, peer.fd, &event);
        return true;
    };
    const auto close = [&](size_t index) {
        Peer& peer = peers[index];
        if (peer.fd >= 0)
            ::close(peer.fd);
        peer.fd = -1;
        if (peer.isCrowd && peer.connected)
            --held;
        peer.connected = false;
    };

    for (int i = 0; i < crowd; ++i) {
        peers[size_t(i)].isCrowd = true;
        open(size_t(i));
    }
    std::vector<epoll_event> events(1024);
    // The crowd first: everyone connected (or ten seconds gone).
    const auto crowdDeadline = Clock::now() + std::chrono::seconds(10);
    bool running = false;
    Clock::time_point started;
    Clock::time_point until;
    int active = 0;
    char buffer[65536];
    for (;;) {
        const Clock::time_point now = Clock::now();
        if (!running && (held >= crowd || now >= crowdDeadline)) {
            running = true;
            started = now;
            until = now + std::chrono::microseconds(long(seconds * 1e6));
            for (int i = 0; i < clients; ++i)
                if (open(size_t(crowd + i)))
                    ++active;
        }
        if (running && active == 0)
            break;
        const int count = ::epoll_wait(epoll, events.data(), int(events.size()), 100);
        for (int e = 0; e < count; ++e) {
            const size_t index = size_t(events[size_t(e)].data.u64);
            Peer& peer = peers[index];
            if (peer.fd < 0)
                continue;
            const uint32_t what = events[size_t(e)].events;
            if (!peer.connected && (what & EPOLLOUT)) {
                int error = 0;
                socklen_t size = sizeof error;
                ::getsockopt(peer.fd, SOL_SOCKET, SO_ERROR, &error, &size);
                if (error == 0) {
                    peer.connected = true;
                    epoll_event event{};
                    event.events = EPOLLIN | EPOLLRDHUP;
                    event.data.u64 = index;
                    ::epoll_ctl(epoll, EPOLL_CTL_MOD, peer.fd, &event);
                    if (peer.isCrowd)
                        ++held;
                    else
                        ::send(peer.fd, kRequest, sizeof kRequest - 1, MSG_NOSIGNAL);
                    continue;
                }
            }
            // Readable, closed or failed.
            bool ended = !peer.connected;
            if (!ended) {
                for (;;) {
                    const ssize_t n = ::recv(peer.fd, buffer, sizeof buffer, 0);
                    if (n > 0) {
                        if (peer.received == 0)
                            peer.okStart =
                                n >= 15 && std::memcmp(buffer, "HTTP/1.1 200 OK", 15) == 0;
                        peer.received += size_t(n);
                        continue;
                    }
                    if (n < 0 && errno == EAGAIN)
                        break;
                    ended = true;
                    break;
                }
            }
            if (!ended)
                continue;
            if (peer.isCrowd) {
                close(index);
                ++reopened;
                open(index);
                continue;
            }
            const double ms =
                std::chrono::duration<double, std::milli>(Clock::now() - peer.begun).count();
            if (peer.connected && peer.okStart && peer.received == expected) {
                ++ok;
                latencies.push_back(ms);
            } else {
                ++failed;
            }
            close(index);
            if (Clock::now() < until && open(index))
                continue;
            --active;
        }
    }
    const double elapsed = std::chrono::duration<double>(Clock::now() - started).count();
    std::printf(
        "ok %lld failed %lld seconds %.3f p50 %.4f p99 %.4f max %.4f held %d reopened %lld\n", ok,
        failed, elapsed, percentile(latencies, 0.5), percentile(latencies, 0.99),
        percentile(latencies, 1.0), held, reopened);
    if (latencyFile != nullptr) {
        if (FILE* out = std::fopen(latencyFile, "w")) {
            for (const double ms : latencies)
                std::fprintf(out, "%.4f\n", ms);
            std::fclose(out);
        }
    }
    return 0;
}
