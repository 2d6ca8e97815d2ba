/*
 * Puts many client threads on one loopback share at the same time and checks that each request
 * gets the status its kind calls for. A listing is fetched first, so the memory baseline comes
 * from a server that has already done some work. The threads share two atomic counters, which the
 * main thread compares with the expected totals after joining them. Outside AddressSanitizer the
 * growth in resident memory is bounded too, and a last request shows that the server still serves.
 */
#include <atomic>
#include <fstream>
#include <thread>

#include "loopback_fixture.hpp"

namespace sablo::webdav {
namespace {

// Server and clients run in this one process, so the figure covers both. The label is six
// characters long, and stoul skips the padding and stops at the unit: "VmRSS:  5120 kB" gives
// 5120. Without such a line the result is 0.
std::size_t resident_kib()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("VmRSS:")) return std::stoul(line.substr(6));
    return 0;
}

// Many clients at once, each on keep-alive connections with a mix of cached listings, Depth-0
// lookups, downloads, refusals and uploads; every request must get its answer.
TEST(Load, EveryRequestOfManyConcurrentClientsIsAnswered)
{
    constexpr int kClients = 200;
    constexpr int kRequestsPerClient = 25;
    test::LoopbackShare share;
    share.seed_library();
    share.start();
    {
        test::Client warm(share.port);
        ASSERT_EQ(warm.exchange("PROPFIND", share.host(), "/歌曲/内置存储/").result_int(), 207);
    }
    [[maybe_unused]] auto const before = resident_kib();   // unused under AddressSanitizer

    std::atomic<int> answered{0};
    std::atomic<int> wrong{0};
    std::vector<std::thread> clients;
    clients.reserve(kClients);
    for (int c = 0; c < kClients; ++c)
        clients.emplace_back([&, c] {
            // An exception leaving a thread function would terminate the whole test program. It is
            // counted once here, and the client's remaining requests are not sent, so the answered
            // total falls short as well.
            try {
                test::Client client(share.port);
                for (int r = 0; r < kRequestsPerClient; ++r) {
                    unsigned expected = 0;
                    test::http::response<test::http::string_body> response;
                    // Adding the client number staggers the mix, so different kinds overlap:
                    // client 7 at request 3 gives 10 % 6 = 4, the LOCK.
                    switch ((c + r) % 6) {
                        case 0:
                            response = client.exchange("PROPFIND", share.host(), "/歌曲/内置存储/");
                            expected = 207;
                            break;
                        case 1:
                            response = client.exchange("PROPFIND", share.host(), "/歌曲/内置存储/a.mp3",
                                                       "Depth: 0\r\n");
                            expected = 207;
                            break;
                        case 2:
                            response = client.exchange("GET", share.host(), "/歌曲/内置存储/a.mp3");
                            expected = 200;
                            break;
                        case 3:
                            response = client.exchange("OPTIONS", share.host(), "/");
                            expected = 200;
                            break;
                        case 4:
                            response = client.exchange("LOCK", share.host(), "/歌曲/");
                            expected = 405;
                            break;
                        default:
                            response = client.exchange("PUT", share.host(), "/歌曲/_全部歌曲/", "", "x");
                            expected = 403;
                            break;
                    }
                    if (response.result_int() == expected)
                        ++answered;
                    else
                        ++wrong;
                }
            } catch (std::exception const&) {
                ++wrong;
            }
        });
    for (auto& client : clients)
        client.join();

    EXPECT_EQ(answered.load(), kClients * kRequestsPerClient);
    EXPECT_EQ(wrong.load(), 0);
#ifndef __SANITIZE_ADDRESS__
    // AddressSanitizer keeps up to 256 MiB of freed memory in quarantine, so the bound only
    // means something in a plain build.
    EXPECT_LT(resident_kib() - std::min(resident_kib(), before),
              256u * 1024);   // bounded: well under 256 MiB
#endif
    test::Client after(share.port);
    EXPECT_EQ(after.exchange("OPTIONS", share.host(), "/").result_int(), 200);
}

}   // namespace
}   // namespace sablo::webdav
