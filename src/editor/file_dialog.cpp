#include "editor/file_dialog.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "common/base/user_dirs.h"
#include "ui/controls.h"
#include "ui/interaction.h"
#include "ui/overloaded.h"
#include "ui/text_input.h"
#include "widgets/palette.h"

extern char** environ;

namespace orvane::editor {

namespace fs = std::filesystem;

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// "*.wt *.WT *.wav *.WAV": the programs match patterns by case.
std::string patterns(const FileFilter& filter) {
  std::string out;
  for (const std::string& e : filter.extensions) {
    for (const std::string& form : {lower(e), upper(e)}) {
      if (!out.empty()) out += ' ';
      out += "*." + form;
    }
  }
  return out;
}

fs::path start_directory(const DialogRequest& request) {
  if (!request.start_dir.empty()) return request.start_dir;
  if (std::optional<fs::path> home = user_home()) return *home;
  return fs::path("/");
}

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

bool FileFilter::matches(const fs::path& file) const {
  const std::string ext = file.extension().string();
  if (ext.size() < 2) return false;
  const std::string want = lower(std::string_view(ext).substr(1));
  return std::any_of(extensions.begin(), extensions.end(), [&](const std::string& e) { return lower(e) == want; });
}

std::vector<std::string> dialog_arguments(std::string_view program, const DialogRequest& request) {
  std::vector<std::string> argv{std::string(program)};
  if (program == "kdialog") {
    if (!request.title.empty()) {
      argv.push_back("--title");
      argv.push_back(request.title);
    }
    argv.push_back("--getopenfilename");
    argv.push_back(start_directory(request).string());
    argv.push_back(request.filter.name + " (" + patterns(request.filter) + ")");
    return argv;
  }
  argv.push_back("--file-selection");
  argv.push_back("--modal");
  if (!request.title.empty()) argv.push_back("--title=" + request.title);
  std::string start = start_directory(request).string();
  if (start.empty() || start.back() != '/') start += '/';
  argv.push_back("--filename=" + start);
  argv.push_back("--file-filter=" + request.filter.name + " | " + patterns(request.filter));
  return argv;
}

namespace {

// The final component of `name`, without control characters.
std::string proposed_file_name(std::string_view name) {
  if (const size_t slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
  std::string out;
  for (char c : name)
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) out += c;
  if (out.empty() || out == "." || out == "..") out = "untitled";
  return out;
}

// The start directory as an absolute path ending in "/".
std::string absolute_start(const DialogRequest& request) {
  std::string start = start_directory(request).string();
  if (start.empty() || start.front() != '/') {
    std::error_code ec;
    start = fs::absolute(start.empty() ? fs::path(".") : fs::path(start), ec).string();
    if (ec || start.empty() || start.front() != '/') start = "/";
  }
  if (start.back() != '/') start += '/';
  return start;
}

}  // namespace

std::vector<std::string> save_dialog_arguments(std::string_view program, const DialogRequest& request,
                                               std::string_view proposed_name) {
  const std::string target = absolute_start(request) + proposed_file_name(proposed_name);
  std::vector<std::string> argv{std::string(program)};
  if (program == "kdialog") {
    if (!request.title.empty()) {
      argv.push_back("--title");
      argv.push_back(request.title);
    }
    argv.push_back("--getsavefilename");
    argv.push_back(target);  // begins with "/": never an option
    argv.push_back(request.filter.name + " (" + patterns(request.filter) + ")");
    return argv;
  }
  argv.push_back("--file-selection");
  argv.push_back("--save");
  argv.push_back("--confirm-overwrite");
  argv.push_back("--modal");
  if (!request.title.empty()) argv.push_back("--title=" + request.title);
  argv.push_back("--filename=" + target);
  argv.push_back("--file-filter=" + request.filter.name + " | " + patterns(request.filter));
  return argv;
}

DialogAnswer read_dialog_output(int exit_status, std::string_view output) {
  if (exit_status == 1) return {DialogAnswer::Kind::Cancelled, {}};
  if (exit_status != 0) return {DialogAnswer::Kind::Unavailable, {}};
  std::string_view line = output;
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  const bool one_line = line.find('\n') == std::string_view::npos && line.find('\r') == std::string_view::npos;
  if (line.empty() || !one_line || line.find('\0') != std::string_view::npos || line.front() != '/')
    return {DialogAnswer::Kind::Cancelled, {}};
  return {DialogAnswer::Kind::Chosen, fs::path(std::string(line))};
}

std::optional<fs::path> find_program(std::string_view name, std::string_view search_path) {
  if (name.empty() || name.find('/') != std::string_view::npos) return std::nullopt;
  size_t start = 0;
  while (start <= search_path.size()) {
    size_t end = search_path.find(':', start);
    if (end == std::string_view::npos) end = search_path.size();
    const std::string_view dir = search_path.substr(start, end - start);
    start = end + 1;
    if (dir.empty()) continue;
    fs::path candidate = fs::path(std::string(dir)) / std::string(name);
    struct stat st {};
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
      return candidate;
  }
  return std::nullopt;
}

std::vector<std::string> list_chooser_entries(const fs::path& dir, const FileFilter& filter) {
  std::vector<std::string> dirs, files;
  std::error_code ec;
  fs::directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec);
  // Generous: a huge directory is read only this far.
  for (size_t seen = 0; !ec && it != fs::directory_iterator() && seen < 20 * kChooserEntries;
       it.increment(ec), ++seen) {
    const std::string name = it->path().filename().string();
    if (name.empty() || name.front() == '.') continue;
    std::error_code type_ec;
    if (it->is_directory(type_ec)) {
      dirs.push_back(name + "/");
    } else if (filter.matches(it->path())) {
      files.push_back(name);
    }
  }
  std::sort(dirs.begin(), dirs.end());
  std::sort(files.begin(), files.end());
  dirs.insert(dirs.end(), files.begin(), files.end());
  if (dirs.size() > kChooserEntries) dirs.resize(kChooserEntries);
  return dirs;
}

fs::path FileChooser::directory() const {
  fs::path p(text);
  if (p.is_relative()) p = start_directory(request) / p;
  if (!text.empty() && text.back() == '/') return p.lexically_normal();
  return p.parent_path().lexically_normal();
}

fs::path FileChooser::chosen() const {
  fs::path p(text);
  if (p.is_relative()) p = start_directory(request) / p;
  return p.lexically_normal();
}

// ---------------------------------------------------------------- the program run

namespace detail {

DialogRun::DialogRun(std::vector<std::vector<std::string>> commands, std::vector<fs::path> programs)
    : commands_(std::move(commands)), programs_(std::move(programs)) {}

DialogRun::~DialogRun() { kill_child(); }

void DialogRun::kill_child() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  pid_ = -1;
  close_fd(out_fd_);
}

bool DialogRun::spawn_next() {
  while (next_ < commands_.size()) {
    const size_t i = next_++;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) continue;
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // The host's signal settings are not the dialog's.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    std::vector<char*> argv;
    for (std::string& a : commands_[i]) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = ::posix_spawnp(&pid, programs_[i].c_str(), &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(fds[1]);
    if (rc != 0) {
      ::close(fds[0]);
      continue;
    }
    ::fcntl(fds[0], F_SETFL, ::fcntl(fds[0], F_GETFL) | O_NONBLOCK);
    pid_ = pid;
    out_fd_ = fds[0];
    eof_ = false;
    output_.clear();
    return true;
  }
  return false;
}

ui::Poll<DialogAnswer> DialogRun::poll(const ui::Waker& waker) {
  if (done_) return ui::Poll<DialogAnswer>::end();
  // The window thread's first look at a new task: the program starts on the
  // executor, never on the window thread.
  if (waker == ui::Waker::noop()) return ui::Poll<DialogAnswer>::pending();
  auto finish = [&](DialogAnswer a) {
    done_ = true;
    return ui::Poll<DialogAnswer>::ready(std::move(a));
  };
  for (;;) {
    if (pid_ <= 0 && !spawn_next()) return finish({DialogAnswer::Kind::Unavailable, {}});
    // Everything the program printed so far; false when it printed too much.
    auto drain = [&]() {
      char buf[4096];
      while (!eof_) {
        const ssize_t n = ::read(out_fd_, buf, sizeof buf);
        if (n > 0) {
          output_.append(buf, static_cast<size_t>(n));
          if (output_.size() > kDialogOutputCap) return false;
        } else if (n == 0) {
          eof_ = true;
        } else if (errno != EINTR) {
          if (errno != EAGAIN && errno != EWOULDBLOCK) eof_ = true;
          break;
        }
      }
      return true;
    };
    if (!drain()) {
      kill_child();
      return finish({DialogAnswer::Kind::Cancelled, {}});
    }
    int status = 0;
    const pid_t r = ::waitpid(pid_, &status, WNOHANG);
    const int wait_error = r < 0 ? errno : 0;
    if (r == 0 || wait_error == EINTR) {
      arm(ui::Clock::now() + kDialogPollInterval, waker);
      return ui::Poll<DialogAnswer>::pending();
    }
    pid_ = -1;
    // What it wrote just before it ended is still in the pipe.
    const bool within_cap = drain();
    close_fd(out_fd_);
    if (!within_cap) return finish({DialogAnswer::Kind::Cancelled, {}});
    int exit_status = (r > 0 && WIFEXITED(status)) ? WEXITSTATUS(status) : 255;
    // A host that ignores SIGCHLD has the child reaped for it: its status is
    // lost, so what it printed decides (a path, else a cancel).
    if (wait_error == ECHILD) exit_status = output_.empty() ? 1 : 0;
    DialogAnswer answer = read_dialog_output(exit_status, output_);
    if (answer.kind != DialogAnswer::Kind::Unavailable) return finish(std::move(answer));
    // This program could not ask; the next one may.
  }
}

}  // namespace detail

// ---------------------------------------------------------------- the service

FileDialog::FileDialog(std::optional<std::string> search_path) {
  if (search_path) {
    search_path_ = std::move(*search_path);
  } else if (const char* env = std::getenv("PATH")) {
    search_path_ = env;
  }
}

std::optional<ui::Task<FileDialogEvent>> FileDialog::open(DialogRequest request) {
  if (open_) return std::nullopt;
  open_ = true;
  std::vector<std::vector<std::string>> commands;
  std::vector<fs::path> programs;
  for (const char* name : {"zenity", "kdialog"}) {
    if (auto p = find_program(name, search_path_)) {
      commands.push_back(dialog_arguments(name, request));
      programs.push_back(std::move(*p));
    }
  }
  pending_request_ = std::move(request);
  pending_save_name_.reset();
  auto run = std::make_unique<detail::DialogRun>(std::move(commands), std::move(programs));
  return ui::Task<FileDialogEvent>::run(std::make_unique<ui::streams::Map<DialogAnswer, FileDialogEvent>>(
      std::move(run), [](DialogAnswer a) { return FileDialogEvent{std::move(a)}; }));
}

std::optional<ui::Task<FileDialogEvent>> FileDialog::open_save(DialogRequest request, std::string proposed_name) {
  if (open_) return std::nullopt;
  open_ = true;
  std::vector<std::vector<std::string>> commands;
  std::vector<fs::path> programs;
  for (const char* name : {"zenity", "kdialog"}) {
    if (auto p = find_program(name, search_path_)) {
      commands.push_back(save_dialog_arguments(name, request, proposed_name));
      programs.push_back(std::move(*p));
    }
  }
  pending_request_ = std::move(request);
  pending_save_name_ = proposed_file_name(proposed_name);
  auto run = std::make_unique<detail::DialogRun>(std::move(commands), std::move(programs));
  return ui::Task<FileDialogEvent>::run(std::make_unique<ui::streams::Map<DialogAnswer, FileDialogEvent>>(
      std::move(run), [](DialogAnswer a) { return FileDialogEvent{std::move(a)}; }));
}

ui::Task<FileDialogEvent> FileDialog::list_task(fs::path dir) const {
  FileFilter filter = chooser_ ? chooser_->request.filter : FileFilter{};
  return ui::Task<FileDialogEvent>::perform([dir = std::move(dir), filter = std::move(filter)]() {
    return FileDialogEvent{chooser_message::Listed{dir, list_chooser_entries(dir, filter)}};
  });
}

FileDialog::Step FileDialog::update(FileDialogEvent event) {
  Step step;
  if (!open_) return step;  // a late answer of a dialog that is over
  std::visit(ui::overloaded{
                 [&](DialogAnswer& m) {
                   if (chooser_) return;
                   if (m.kind != DialogAnswer::Kind::Unavailable) {
                     open_ = false;
                     step.answer = std::move(m);
                     return;
                   }
                   FileChooser c;
                   c.request = pending_request_;
                   std::string start = start_directory(c.request).string();
                   if (start.empty() || start.back() != '/') start += '/';
                   c.text = start;
                   if (pending_save_name_) {
                     c.save_name = pending_save_name_;
                     c.text += *pending_save_name_;
                   }
                   chooser_ = std::move(c);
                   step.task = list_task(chooser_->directory());
                 },
                 [&](chooser_message::PathEdited& m) {
                   if (!chooser_) return;
                   chooser_->text = std::move(m.text);
                   const fs::path dir = chooser_->directory();
                   if (dir != chooser_->listed_dir) step.task = list_task(dir);
                 },
                 [&](chooser_message::EntryPicked& m) {
                   if (!chooser_ || m.entry.empty()) return;
                   chooser_->text = (chooser_->listed_dir / m.entry).string();
                   if (m.entry.back() == '/') step.task = list_task(chooser_->directory());
                 },
                 [&](chooser_message::Accept&) {
                   if (!chooser_) return;
                   const std::string& t = chooser_->text;
                   if (t.empty() || t.back() == '/') return;  // a directory is no choice
                   step.answer = DialogAnswer{DialogAnswer::Kind::Chosen, chooser_->chosen()};
                   chooser_.reset();
                   open_ = false;
                 },
                 [&](chooser_message::Cancel&) {
                   if (!chooser_) return;
                   step.answer = DialogAnswer{DialogAnswer::Kind::Cancelled, {}};
                   chooser_.reset();
                   open_ = false;
                 },
                 [&](chooser_message::Listed& m) {
                   if (!chooser_ || m.dir != chooser_->directory()) return;  // the field moved on meanwhile
                   chooser_->listed_dir = std::move(m.dir);
                   chooser_->entries = std::move(m.entries);
                 },
             },
             event);
  return step;
}

ui::Element<FileDialogEvent> FileDialog::chooser_view() const {
  using E = FileDialogEvent;
  if (!chooser_) return ui::element(ui::Space<E>(ui::Length::shrink(), ui::Length::shrink()));
  const FileChooser& c = *chooser_;
  const ui::Padding button_padding{5, 10, 5, 10};
  std::vector<ui::Element<E>> col;
  const std::string verb = c.save_name ? "Save" : "Open";
  const std::string title = c.request.title.empty() ? verb + " " + c.request.filter.name : c.request.title;
  col.push_back(ui::element(ui::Text<E>(title).size(13).line_height(1.3f)));
  col.push_back(ui::element(ui::TextInput<E>("Path", c.text)
                                .on_input([](std::string t) { return E{chooser_message::PathEdited{std::move(t)}}; })
                                .on_submit(E{chooser_message::Accept{}})
                                .width(ui::Length::fill())
                                .padding(ui::Padding::all(5))
                                .size(12)
                                .line_height(1.3f)));
  std::vector<ui::Element<E>> entries;
  if (c.listed_dir.has_parent_path() && c.listed_dir != c.listed_dir.root_path()) {
    entries.push_back(ui::element(ui::ButtonWidget<E>(ui::element(ui::Text<E>("../").size(12).line_height(1.3f)))
                                      .on_press(E{chooser_message::EntryPicked{"../"}})
                                      .style(ui::button_style::secondary)
                                      .width(ui::Length::fill())
                                      .padding(ui::Padding{3, 8, 3, 8})));
  }
  for (const std::string& e : c.entries) {
    entries.push_back(ui::element(ui::ButtonWidget<E>(ui::element(ui::Text<E>(e).size(12).line_height(1.3f)))
                                      .on_press(E{chooser_message::EntryPicked{e}})
                                      .style(ui::button_style::secondary)
                                      .width(ui::Length::fill())
                                      .padding(ui::Padding{3, 8, 3, 8})));
  }
  col.push_back(
      ui::element(ui::Scrollable<E>(ui::element(ui::Column<E>(std::move(entries)).spacing(2).width(ui::Length::fill())))
                      .width(ui::Length::fill())
                      .height(ui::Length::fixed(260))));
  std::vector<ui::Element<E>> buttons;
  buttons.push_back(ui::element(ui::Space<E>(ui::Length::fill(), ui::Length::shrink())));
  buttons.push_back(ui::element(ui::ButtonWidget<E>(ui::element(ui::Text<E>("Cancel").size(12).line_height(1.3f)))
                                    .on_press(E{chooser_message::Cancel{}})
                                    .style(ui::button_style::secondary)
                                    .padding(button_padding)));
  buttons.push_back(ui::element(ui::ButtonWidget<E>(ui::element(ui::Text<E>(verb).size(12).line_height(1.3f)))
                                    .on_press(E{chooser_message::Accept{}})
                                    .padding(button_padding)));
  col.push_back(ui::element(ui::Row<E>(std::move(buttons)).spacing(8).width(ui::Length::fill())));
  return ui::element(ui::Container<E>(ui::element(ui::Column<E>(std::move(col)).spacing(8).width(ui::Length::fill())))
                         .width(ui::Length::fixed(480))
                         .padding(ui::Padding::all(12))
                         .style(widgets::panel_style()));
}

}  // namespace orvane::editor

// ---------------------------------------------------------------- the question

namespace orvane::editor {

namespace fs = std::filesystem;

std::vector<std::string> question_arguments(std::string_view program, const QuestionRequest& request) {
  if (program == "kdialog") return {"kdialog", "--title", request.title, "--yesnocancel", request.text};
  return {"zenity",
          "--question",
          "--modal",
          "--title=" + request.title,
          "--text=" + request.text,
          "--ok-label=Yes",
          "--cancel-label=Cancel",
          "--extra-button=No"};
}

QuestionReply read_question_output(std::string_view program, int exit_status, bool signalled, std::string_view output) {
  if (signalled) return QuestionReply::Cancel;
  if (program == "kdialog") {
    switch (exit_status) {
      case 0: return QuestionReply::Yes;
      case 1: return QuestionReply::No;
      case 2: return QuestionReply::Cancel;
      default: return QuestionReply::Unavailable;
    }
  }
  // zenity: Yes exits 0; the extra button prints its label and exits 1, as
  // do Cancel and closing the window (without output); 5 is a timeout.
  std::string_view line = output;
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  switch (exit_status) {
    case 0: return QuestionReply::Yes;
    case 1: return line == "No" ? QuestionReply::No : QuestionReply::Cancel;
    case 5: return QuestionReply::Cancel;
    default: return QuestionReply::Unavailable;
  }
}

namespace {

// One program after another until one answers; the child killed and reaped
// when the stream is dropped.
class QuestionRun : public ui::Stream<QuestionReply>, ui::streams::TimerBase {
 public:
  QuestionRun(std::vector<std::pair<std::string, fs::path>> programs, QuestionRequest request)
      : programs_(std::move(programs)), request_(std::move(request)) {}
  ~QuestionRun() override { stop(); }
  QuestionRun(const QuestionRun&) = delete;
  QuestionRun& operator=(const QuestionRun&) = delete;

  ui::Poll<QuestionReply> poll(const ui::Waker& waker) override {
    if (done_) return ui::Poll<QuestionReply>::end();
    // Never started on the window thread's first look.
    if (waker == ui::Waker::noop()) return ui::Poll<QuestionReply>::pending();
    for (;;) {
      if (pid_ <= 0 && !spawn_next()) return finish(QuestionReply::Unavailable);
      drain();
      int status = 0;
      const pid_t r = ::waitpid(pid_, &status, WNOHANG);
      if (r == 0 || (r < 0 && errno == EINTR)) {
        arm(ui::Clock::now() + detail::kDialogPollInterval, waker);
        return ui::Poll<QuestionReply>::pending();
      }
      const bool lost = r < 0;  // reaped by a host ignoring SIGCHLD: no status
      pid_ = -1;
      drain();
      close_fd(out_fd_);
      const bool signalled = !lost && WIFSIGNALED(status);
      const int code = (!lost && WIFEXITED(status)) ? WEXITSTATUS(status) : (lost ? 2 : 255);
      const QuestionReply reply =
          lost ? QuestionReply::Cancel : read_question_output(current_, code, signalled, output_);
      if (reply != QuestionReply::Unavailable) return finish(reply);
    }
  }

 private:
  ui::Poll<QuestionReply> finish(QuestionReply r) {
    done_ = true;
    return ui::Poll<QuestionReply>::ready(r);
  }
  void drain() {
    char buf[512];
    for (;;) {
      const ssize_t n = out_fd_ >= 0 ? ::read(out_fd_, buf, sizeof buf) : 0;
      if (n > 0 && output_.size() < 4096) output_.append(buf, static_cast<size_t>(n));
      if (n > 0 || (n < 0 && errno == EINTR)) continue;
      return;
    }
  }
  void stop() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
      }
    }
    pid_ = -1;
    close_fd(out_fd_);
  }
  bool spawn_next() {
    while (next_ < programs_.size()) {
      const auto& [name, path] = programs_[next_++];
      int fds[2];
      if (::pipe2(fds, O_CLOEXEC) != 0) continue;
      posix_spawn_file_actions_t actions;
      posix_spawnattr_t attr;
      posix_spawn_file_actions_init(&actions);
      posix_spawnattr_init(&attr);
      posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
      posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
      posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
      sigset_t none, all;
      sigemptyset(&none);
      sigfillset(&all);
      posix_spawnattr_setsigmask(&attr, &none);
      posix_spawnattr_setsigdefault(&attr, &all);
      posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
      std::vector<std::string> args = question_arguments(name, request_);
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      pid_t pid = -1;
      const int rc = ::posix_spawn(&pid, path.c_str(), &actions, &attr, argv.data(), environ);
      posix_spawn_file_actions_destroy(&actions);
      posix_spawnattr_destroy(&attr);
      ::close(fds[1]);
      if (rc != 0) {
        ::close(fds[0]);
        continue;
      }
      ::fcntl(fds[0], F_SETFL, ::fcntl(fds[0], F_GETFL) | O_NONBLOCK);
      pid_ = pid;
      out_fd_ = fds[0];
      current_ = name;
      output_.clear();
      return true;
    }
    return false;
  }

  std::vector<std::pair<std::string, fs::path>> programs_;
  QuestionRequest request_;
  size_t next_ = 0;
  pid_t pid_ = -1;
  int out_fd_ = -1;
  bool done_ = false;
  std::string current_;
  std::string output_;
};

}  // namespace

ui::BoxStream<QuestionReply> ask_question(QuestionRequest request, std::optional<std::string> search_path) {
  std::string path;
  if (search_path) {
    path = std::move(*search_path);
  } else if (const char* env = std::getenv("PATH")) {
    path = env;
  }
  std::vector<std::pair<std::string, fs::path>> programs;
  for (const char* name : {"zenity", "kdialog"})
    if (auto p = find_program(name, path)) programs.emplace_back(name, std::move(*p));
  return std::make_unique<QuestionRun>(std::move(programs), std::move(request));
}

}  // namespace orvane::editor
