// The forms a line takes on the command line and in ZORP_COM1/ZORP_COM2: each kind with
// its address and port taken apart, bracketed IPv6 addresses whole, and the malformed
// refused with the form they should have.
#include "platform/host/lines/lineform.h"

#include <gtest/gtest.h>

namespace {

using platform::LineForm;
using Kind = LineForm::Kind;

TEST(LineForm, TakesEachFormApart) {
  struct Case {
    std::string text;
    Kind kind;
    std::string path, host, port;
  };
  const Case cases[] = {
      {"/dev/ttyUSB0", Kind::Device, "/dev/ttyUSB0", "", ""},
      {"./line", Kind::Device, "./line", "", ""},
      {"udp-like:5025", Kind::Device, "udp-like:5025", "", ""},  // not a form: a path
      {"pty", Kind::Pty, "", "", ""},
      {"udp:5025", Kind::Udp, "", "127.0.0.1", "5025"},
      {"udp:0.0.0.0:5025", Kind::Udp, "", "0.0.0.0", "5025"},
      {"udp:[::1]:5025", Kind::Udp, "", "::1", "5025"},
      {"udp:65535", Kind::Udp, "", "127.0.0.1", "65535"},
      {"tcp:pi.local:3333", Kind::Tcp, "", "pi.local", "3333"},
      {"tcp:[::1]:5025", Kind::Tcp, "", "::1", "5025"},
      {"tcp:[fe80::1%eth0]:1", Kind::Tcp, "", "fe80::1%eth0", "1"},
      {"tcp-listen:5025", Kind::TcpListen, "", "127.0.0.1", "5025"},
      {"tcp-listen:[::]:5025", Kind::TcpListen, "", "::", "5025"},
      {"tcp-listen:[::1]:5025", Kind::TcpListen, "", "::1", "5025"},
  };
  for (const Case& c : cases) {
    std::string error;
    auto form = platform::parseLineForm(c.text, error);
    // Must be an ASSERT, since the lines below dereference `form`.
    ASSERT_TRUE(form) << c.text << ": " << error;
    EXPECT_EQ(form->kind, c.kind) << c.text;
    EXPECT_EQ(form->path, c.path) << c.text;
    EXPECT_EQ(form->host, c.host) << c.text;
    EXPECT_EQ(form->port, c.port) << c.text;
    // The text is kept exactly as given, brackets included.
    EXPECT_EQ(form->text, c.text);
  }
}

// Covers ports outside 1 to 65535 (0 and 70000), ports that are not plain digits, empty hosts and
// unpaired brackets. "tcp:5025" is refused because tcp, unlike udp, has no default host.
TEST(LineForm, RefusesWhatIsNotALine) {
  struct Case {
    // `shape` need only occur within the message, so some cases give just the start of the form.
    std::string text, shape;  // the form the error names
  };
  const Case cases[] = {
      {"", "an empty line name"},
      {"udp:0", "udp:PORT or udp:ADDRESS:PORT"},
      {"tcp-listen:0", "tcp-listen:PORT or tcp-listen:ADDRESS:PORT"},
      {"tcp:[::1]:0", "tcp:HOST:PORT"},
      {"udp:70000", "PORT 1 to 65535"},
      {"udp:", "udp:PORT"},
      {"udp:50x5", "udp:PORT"},
      {"udp:-1", "udp:PORT"},
      {"udp:127.0.0.1:", "udp:PORT"},
      {"tcp:5025", "tcp:HOST:PORT"},
      {"tcp::5025", "tcp:HOST:PORT"},
      {"tcp:[]:5025", "tcp:HOST:PORT"},
      {"tcp:[::1]", "tcp:HOST:PORT"},
      {"tcp:[::1:5025", "tcp:HOST:PORT"},
      {"tcp:::1]:5025", "tcp:HOST:PORT"},
      {"tcp-listen:[::1]5025", "tcp-listen:PORT"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(platform::parseLineForm(c.text, error)) << c.text;
    // The error must be filled in whenever no form is returned; it starts empty for each case, so
    // text from an earlier one cannot satisfy the search.
    EXPECT_NE(error.find(c.shape), std::string::npos) << c.text << ": " << error;
  }
}

}  // namespace
