// What starting stelvar-cli costs against starting a bare C++ program (one
// line through std::cout): a script that runs one process per photograph
// pays it each time. Each measurement is a pair, the bare program and the
// other run one right after the other (in alternating order), and the
// figure is the median of the pairs' ratios: a shared machine's speed drifts
// between pairs far more than within one. A plain program, no timing loop: a
// process is the unit.
//
// The last row, `main` alone, is what the linker makes of a C++ program
// that uses nothing of the C++ runtime: the C library only. Its ratio shows
// what loading the C++ runtime (libstdc++, libm, libgcc_s) itself costs,
// which no C++ program that prints avoids.
//
//   stelvar_startup_bench [ROUNDS]    (default 300 pairs of each kind)

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Timing {
  double wallMs = 0;
  double cpuMs = 0;  // user and system time of the child
};

// Runs `arguments` with its standard streams on /dev/null and returns how
// long it took; a program that fails ends the benchmark, since its time would
// not be the time of the work asked.
Timing Run(const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  const auto start = std::chrono::steady_clock::now();
  pid_t child = 0;
  const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    std::fprintf(stderr, "stelvar_startup_bench: cannot start %s: %s\n", argv[0], std::strerror(spawned));
    std::exit(1);
  }
  int status = 0;
  rusage usage{};
  if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::string command;
    for (const std::string& argument : arguments) command += " " + argument;
    std::fprintf(stderr, "stelvar_startup_bench: failed:%s\n", command.c_str());
    std::exit(1);
  }
  const auto end = std::chrono::steady_clock::now();
  const auto milliseconds = [](const timeval& time) { return time.tv_sec * 1e3 + time.tv_usec / 1e3; };
  return {std::chrono::duration<double, std::milli>(end - start).count(),
          milliseconds(usage.ru_utime) + milliseconds(usage.ru_stime)};
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::string LoadAverage() {
  std::ifstream file("/proc/loadavg");
  std::string one, five, fifteen;
  file >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

struct Subject {
  const char* name;
  std::vector<std::string> arguments;
  bool target;  // held to the target ratio
  std::vector<double> wall, cpu, ratio;
};

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 300;
  if (rounds < 1) {
    std::fprintf(stderr, "usage: stelvar_startup_bench [ROUNDS]\n");
    return 2;
  }
  const std::vector<std::string> bare = {STELVAR_BARE_PROGRAM};
  std::vector<Subject> subjects = {
      {"stelvar-cli --help", {STELVAR_CLI, "--help"}, true, {}, {}, {}},
      {"stelvar-cli --method resection (1 photo)",
       {STELVAR_CLI, "--camera", STELVAR_EXAMPLES "/camera.txt", "--points", STELVAR_EXAMPLES "/points.txt", "--method",
        "resection"},
       true,
       {},
       {},
       {}},
      {"main alone (no C++ runtime)", {STELVAR_BARE_MAIN}, false, {}, {}, {}},
  };
  // Page cache, loader cache and CPU frequency settle first.
  for (int i = 0; i < 20; ++i) {
    Run(bare);
    for (const Subject& subject : subjects) Run(subject.arguments);
  }
  std::vector<double> bareWall, bareCpu;
  for (int round = 0; round < rounds; ++round) {
    for (Subject& subject : subjects) {
      Timing first, second;
      if (round % 2 == 0) {
        first = Run(bare);
        second = Run(subject.arguments);
      } else {
        second = Run(subject.arguments);
        first = Run(bare);
      }
      bareWall.push_back(first.wallMs);
      bareCpu.push_back(first.cpuMs);
      subject.wall.push_back(second.wallMs);
      subject.cpu.push_back(second.cpuMs);
      subject.ratio.push_back(second.wallMs / first.wallMs);
    }
  }
  std::printf("Start-up: median of %d pairs run side by side (load average %s)\n", rounds, LoadAverage().c_str());
  std::printf("%-42s %10s %8s %10s\n", "process", "wall [ms]", "ratio", "CPU [ms]");
  std::printf("%-42s %10.3f %8.2f %10.3f\n", "bare C++ program", Median(bareWall), 1.0, Median(bareCpu));
  bool within = true;
  for (const Subject& subject : subjects) {
    const double ratio = Median(subject.ratio);
    if (subject.target) within = within && ratio <= 1.5;
    std::printf("%-42s %10.3f %8.2f %10.3f\n", subject.name, Median(subject.wall), ratio, Median(subject.cpu));
  }
  std::printf("target: stelvar-cli at most 1.5 times the bare C++ program: %s\n", within ? "met" : "NOT met");
  return 0;
}
