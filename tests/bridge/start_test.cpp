// Start-up of the bridge: port choice, the pairing code and the status.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <random>
#include <set>

#include "bridge/bridge.hpp"
#include "bridge/random.hpp"
#include "bridge/raw_client.hpp"

namespace korvanel::bridge {
namespace {

using namespace std::chrono_literals;

// A listening socket on 127.0.0.1:port held by "another program"; -1 when
// the port is taken already.
int occupy(uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // On Linux this option lets bind pass over old connections still in TIME_WAIT, but not over a
  // socket that is listening there, so a live listener still makes this return -1.
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Listening matters as much as binding: on Linux, two sockets that both set SO_REUSEADDR can
  // bind the same port as long as neither listens.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 4) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Ten consecutive ports that are all free now, all held by the caller; the
// test releases those it wants the bridge to find.
struct PortBlock {
  // Stays 0 when no attempt finds ten free ports in a row, so tests assert that it is not 0 before
  // they use the block.
  uint16_t first = 0;
  // Entry i holds port first + i, or -1 once that port has been released.
  std::vector<int> fds;
  PortBlock() {
    std::mt19937 pick(std::random_device{}());
    // A failed attempt leaves fds empty and the loop goes on; a full block leaves ten entries,
    // which ends it.
    for (int attempt = 0; attempt < 200 && fds.empty(); ++attempt) {
      uint16_t base = static_cast<uint16_t>(20000 + pick() % 20000);
      for (uint16_t p = base; p < base + 10; ++p) {
        int fd = occupy(p);
        // One busy port spoils the block. Fewer than ten entries then remain, and the branch below
        // closes them before another base is drawn.
        if (fd < 0) break;
        fds.push_back(fd);
      }
      if (fds.size() == 10) {
        first = base;
      } else {
        release_all();
      }
    }
  }
  void release(std::size_t i) {
    ::close(fds[i]);
    // The mark keeps release_all from closing this number again; by then the system may have given
    // it to another socket, such as the bridge's own.
    fds[i] = -1;
  }
  void release_all() {
    for (int fd : fds) {
      if (fd >= 0) ::close(fd);
    }
    fds.clear();
  }
  ~PortBlock() { release_all(); }
};

StartOptions on_ports(uint16_t first) {
  StartOptions o;
  o.first_port = first;
  return o;
}

TEST(BridgeStart, TakesTheFirstFreePortOfItsRange) {
  PortBlock block;
  ASSERT_NE(block.first, 0);
  // The first two stay busy; the third and later are free.
  for (std::size_t i = 2; i < 10; ++i) block.release(i);
  auto started = start(on_ports(block.first));
  ASSERT_TRUE(started.ok());
  ASSERT_NE(*started, nullptr);
  // With first at 25000, ports 25000 and 25001 are held, so the bridge must land on 25002.
  EXPECT_EQ((*started)->port(), block.first + 2);
  EXPECT_EQ((*started)->status().port, block.first + 2);
  // raw_exchange reads until EOF, so this returns only once the bridge has closed the connection.
  auto hello = testing::raw_exchange(block.first + 2, testing::http_request("GET", "/hello"));
  EXPECT_EQ(hello.status, 200);
}

TEST(BridgeStart, AllPortsBusyGivesNoBridge) {
  PortBlock block;
  ASSERT_NE(block.first, 0);
  // This relies on the default port range not reaching past the ten held ports; otherwise the
  // bridge could find a free one.
  auto started = start(on_ports(block.first));
  ASSERT_FALSE(started.ok());
  EXPECT_EQ(started.error().kind, StartError::Kind::no_port);
  EXPECT_FALSE(started.error().fatal());
  EXPECT_EQ(to_json(stopped_status()).dump(),
            R"({"listening":false,"port":0,"pairing_code":"","extension_connected":false,"seconds_since_poll":null})");
}

TEST(BridgeStart, ASecondBridgeNeverSharesThePort) {
  auto first = start(on_ports(0));
  ASSERT_TRUE(first.ok() && *first);
  const uint16_t port = (*first)->port();
  StartOptions o = on_ports(port);
  // With a range of one port, the second start cannot move on to a free neighbour and succeed
  // there.
  o.port_count = 1;
  auto second = start(o);
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error().kind, StartError::Kind::no_port);
}

TEST(BridgeStart, FailingRandomSourceIsFatal) {
  StartOptions o = on_ports(0);
  o.random = [](std::span<uint8_t>) -> Status { return err("Function not implemented (os error 38)"); };
  auto started = start(o);
  ASSERT_FALSE(started.ok());
  EXPECT_TRUE(started.error().fatal());
  // The source's own error text follows the fixed prefix unchanged.
  EXPECT_EQ(started.error().text, "no OS randomness: Function not implemented (os error 38)");
}

TEST(PairingCode, FreshCodesAre24HexDigitsAndDiffer) {
  std::set<std::string> seen;
  for (int i = 0; i < 20; ++i) {
    auto code = fresh_pairing_code(system_random);
    ASSERT_TRUE(code.ok());
    EXPECT_TRUE(is_pairing_code(*code)) << *code;
    seen.insert(*code);
  }
  EXPECT_EQ(seen.size(), 20u);
  // Each byte becomes two digits, with the leading zero kept.
  auto fixed = fresh_pairing_code([](std::span<uint8_t> out) -> Status {
    // Twelve bytes make the 24 digits: i * 17 gives 0x00, 0x11 and so on up to 11 * 17 = 187 =
    // 0xbb.
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint8_t>(i * 17);
    return {};
  });
  ASSERT_TRUE(fixed.ok());
  EXPECT_EQ(*fixed, "00112233445566778899aabb");
}

TEST(PairingCode, StoredCodeIsAdoptedOnlyInItsExactForm) {
  const std::string fresh = "0123456789abcdef01234567";
  struct Case {
    std::string stored;
    bool adopted;
  };
  const Case cases[] = {
      {"", false},
      {"0123456789ABCDEF01234567", false},  // uppercase A-F
      {"0123456789abcdef0123456", false},   // 23
      {"0123456789abcdef012345678", false}, // 25
      {"0123456789abcdeg01234567", false},  // g
      {" 123456789abcdef01234567", false},
      {"ffffffffffffffffffffffff", true},
      {"a0a0a0a0a0a0a0a0a0a0a0a0", true},
  };
  for (const Case& c : cases) {
    // Each case gets a new bridge, so a code adopted in one case cannot be the one in force in the
    // next.
    Bridge b(Timing{}, 1, fresh);
    const std::string in_force = b.keep_pairing_code(c.stored);
    EXPECT_EQ(in_force, c.adopted ? c.stored : fresh) << "stored: " << c.stored;
    EXPECT_EQ(b.status().pairing_code, in_force);
  }
}

TEST(BridgeStatus, ConnectedWhileTheLastPollIsYoungerThanTheLimit) {
  Bridge b(Timing{}, 47802, "0123456789abcdef01234567");
  EXPECT_FALSE(b.extension_connected());
  EXPECT_EQ(to_json(b.status()).dump(),
            R"({"listening":true,"port":47802,"pairing_code":"0123456789abcdef01234567",)"
            R"("extension_connected":false,"seconds_since_poll":null})");

  // 69.9 s must read as 69, so the age is cut to whole seconds, not rounded. It also sits just
  // under the limit, which the 70 s below has reached.
  b.set_last_poll(Clock::now() - 69900ms);
  EXPECT_TRUE(b.extension_connected());
  auto s = b.status();
  EXPECT_TRUE(s.extension_connected);
  EXPECT_EQ(s.seconds_since_poll, 69u);

  b.set_last_poll(Clock::now() - 70s);
  EXPECT_FALSE(b.extension_connected());
  s = b.status();
  EXPECT_FALSE(s.extension_connected);
  ASSERT_TRUE(s.seconds_since_poll.has_value());
  // Time goes on between setting the poll and reading the status, so only a lower bound is
  // certain.
  EXPECT_GE(*s.seconds_since_poll, 70u);
}

TEST(LinkHandler, ASecondHandlerReplacesTheFirst) {
  Bridge b(Timing{}, 1, "0123456789abcdef01234567");
  // Until a handler is set, a link is refused with a 503 that asks the sender to try again.
  auto refused = b.receive_link({"https://youtu.be/x", SentMode::captions});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), (Refusal{"Korvanel is still starting; try again", "starting", 503}));

  int first = 0, second = 0;
  auto alive = std::make_shared<int>(0);
  std::weak_ptr<int> released = alive;
  b.set_link_handler([&first, alive](const SentLink&) -> Result<void, Refusal> {
    ++first;
    return {};
  });
  // Now only the first handler's capture keeps the int alive, so the weak pointer expires exactly
  // when the bridge has destroyed that handler and its copies.
  alive.reset();
  b.set_link_handler([&second](const SentLink&) -> Result<void, Refusal> {
    ++second;
    return {};
  });
  EXPECT_TRUE(released.expired());  // the earlier handler is let go
  EXPECT_TRUE(b.receive_link({"https://youtu.be/x", SentMode::distill}).ok());
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 1);
}

}  // namespace
}  // namespace korvanel::bridge
