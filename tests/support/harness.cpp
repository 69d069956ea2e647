#include "harness.h"

#include <fcntl.h>
#include <png.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace e2e {

using Clock = std::chrono::steady_clock;

SerialPair::SerialPair() {
  char name[128];
  termios raw{};
  cfmakeraw(&raw);
  if (::openpty(&master_, &slave_, name, &raw, nullptr) != 0) throw std::runtime_error("openpty");
  path_ = name;
}

SerialPair::~SerialPair() {
  ::close(master_);
  ::close(slave_);
}

bool SerialPair::waitUntilOpened(std::chrono::milliseconds timeout) const {
  auto end = Clock::now() + timeout;
  for (;;) {
    termios t{};
    if (::tcgetattr(slave_, &t) == 0 && cfgetospeed(&t) != B0) break;  // openpty left B0
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(1ms);
  }
  std::this_thread::sleep_for(20ms);  // IER and MCR follow the line settings
  return true;
}

void SerialPair::send(const std::string& bytes) {
  send(std::vector<BYTE>(bytes.begin(), bytes.end()));
}

void SerialPair::send(const std::vector<BYTE>& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
      std::this_thread::sleep_for(1ms);
      continue;
    }
    if (n < 0) throw std::runtime_error("write to pty");
    done += static_cast<std::size_t>(n);
  }
}

std::string SerialPair::receive(std::size_t count, std::chrono::milliseconds timeout) {
  std::string got;
  auto end = Clock::now() + timeout;
  while (got.size() < count && Clock::now() < end) {
    pollfd p = {master_, POLLIN, 0};
    if (::poll(&p, 1, 20) == 1) {
      char buffer[256];
      ssize_t n = ::read(master_, buffer, sizeof buffer);
      if (n > 0) got.append(buffer, static_cast<std::size_t>(n));
    }
  }
  return got;
}

Process::Process(const std::string& program, const std::vector<std::string>& args,
                 const std::string& dir, const std::vector<std::string>& env) {
  int in[2], out[2], err[2];
  if (::pipe(in) || ::pipe(out) || ::pipe(err)) throw std::runtime_error("pipe");
  std::vector<std::string> environment = testEnvironment(env);
  std::vector<char*> envp = cStrings(environment);
  std::vector<std::string> all = {program};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv = cStrings(all);

  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) ::close(fd);
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    ::execve(program.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  in_ = in[1];
  out_ = out[0];
  err_ = err[0];
  ::signal(SIGPIPE, SIG_IGN);
}

Process::~Process() {
  if (status_ < 0 && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  for (int fd : {in_, out_, err_}) {
    if (fd >= 0) ::close(fd);
  }
}

void Process::type(const std::string& keys) {
  [[maybe_unused]] ssize_t n = ::write(in_, keys.data(), keys.size());
}

void Process::closeInput() {
  ::close(in_);
  in_ = -1;
}

void Process::drain(int timeoutMs) {
  pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
  if (::poll(fds, 2, timeoutMs) <= 0) return;
  char buffer[4096];
  for (int i = 0; i < 2; ++i) {
    if (fds[i].revents & (POLLIN | POLLHUP)) {
      ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) (i == 0 ? output_ : error_).append(buffer, static_cast<std::size_t>(n));
    }
  }
}

int Process::wait(std::chrono::milliseconds timeout) {
  if (status_ < 0) {
    status_ = waitForExit(
        pid_, timeout, [](void* self) { static_cast<Process*>(self)->drain(10); }, this);
    if (status_ < 0) return -1;
  }
  for (int i = 0; i < 20; ++i) drain(5);
  return status_;
}

int waitForExit(pid_t pid, std::chrono::milliseconds timeout, void (*whileWaiting)(void*),
                void* context) {
  auto end = Clock::now() + timeout;
  for (;;) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    if (Clock::now() > end) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
      return -1;
    }
    whileWaiting(context);
  }
}

void Process::signal(int number) { ::kill(pid_, number); }

bool Process::waitForError(const std::string& text, std::chrono::milliseconds timeout) {
  auto end = Clock::now() + timeout;
  while (error_.find(text) == std::string::npos) {
    if (Clock::now() > end) return false;
    drain(10);
  }
  return true;
}

const std::string& Process::error() {
  drain(0);
  return error_;
}

const std::string& Process::output() {
  drain(0);
  return output_;
}

std::vector<std::string> testEnvironment(const std::vector<std::string>& extra, bool dropTerm) {
  std::vector<std::string> environment;
  // A setting in `extra` replaces this process's (HOME, say): getenv finds the first.
  auto given = [&](const std::string& entry) {
    std::string name = entry.substr(0, entry.find('=') + 1);
    return std::any_of(extra.begin(), extra.end(),
                       [&](const std::string& e) { return e.rfind(name, 0) == 0; });
  };
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    if (entry.rfind("ZORP_", 0) == 0 || entry.rfind("DISPLAY=", 0) == 0 ||
        entry.rfind("WAYLAND_DISPLAY=", 0) == 0 || (dropTerm && entry.rfind("TERM=", 0) == 0) ||
        given(entry)) {
      continue;
    }
    environment.push_back(entry);
  }
  environment.insert(environment.end(), extra.begin(), extra.end());
  return environment;
}

std::vector<char*> cStrings(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (auto& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

Picture readPicture(const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return {};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  Picture picture;
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return {};
  }
  png_init_io(png, file);
  png_read_info(png, info);
  png_colorp colours = nullptr;
  int count = 0;
  if (png_get_color_type(png, info) == PNG_COLOR_TYPE_PALETTE &&
      png_get_PLTE(png, info, &colours, &count) == PNG_INFO_PLTE) {
    picture.width = static_cast<int>(png_get_image_width(png, info));
    picture.height = static_cast<int>(png_get_image_height(png, info));
    picture.bitDepth = png_get_bit_depth(png, info);
    for (int i = 0; i < count; ++i) {
      picture.palette.push_back(static_cast<std::uint32_t>(
          colours[i].red << 16 | colours[i].green << 8 | colours[i].blue));
    }
    png_set_packing(png);
    picture.pixels.resize(static_cast<std::size_t>(picture.width) * picture.height);
    for (int y = 0; y < picture.height; ++y) {
      png_read_row(png, picture.pixels.data() + static_cast<std::size_t>(y) * picture.width,
                   nullptr);
    }
    png_read_end(png, nullptr);
  }
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(file);
  return picture;
}

std::vector<BYTE> readScreenshot(const std::string& path, std::vector<std::uint32_t>* palette) {
  Picture picture = readPicture(path);
  if (picture.width != 320 || picture.height != 200 || picture.bitDepth != 8) return {};
  if (palette) *palette = std::move(picture.palette);
  return std::move(picture.pixels);
}

bool waitForSize(const std::string& path, std::size_t size, std::chrono::milliseconds timeout) {
  auto end = Clock::now() + timeout;
  while (Clock::now() < end) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && static_cast<std::size_t>(st.st_size) >= size) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

std::string readPipe(int fd, std::size_t count, std::chrono::milliseconds timeout) {
  std::string got;
  while (got.size() < count) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0) break;
    char buffer[16];
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    got.append(buffer, static_cast<std::size_t>(n));
  }
  return got;
}

}  // namespace e2e
