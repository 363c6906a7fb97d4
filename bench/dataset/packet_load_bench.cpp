// Loads a generated data packet (100,000 rows x 8 fields by default) into a
// client data set and compares it with `xmllint --stream` reading the same
// file: both as whole processes, alternated, several pairs; prints the
// median and spread of each side's time and peak memory, and the ratio of
// the medians. The goal: within 2x of xmllint, memory proportional to the
// data. Usage:
//   qen_packet_load_bench [parent-folder] [rows] [pairs]
// (the packet goes to a new folder inside parent-folder, removed at the end)
//   qen_packet_load_bench --load file rows [--check]
//                                         (one load; what each pair runs;
//                                         --check compares every value)
//   qen_packet_load_bench --write file rows
#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <unistd.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "bench/support/Digest.h"
#include "bench/support/ProcessBench.h"
#include "core/DateTime.h"
#include "tests/support/TestFiles.h"
#include "platform/dataset/ClientDataSet.h"

extern char** environ;

namespace fs = std::filesystem;
using namespace qen;

namespace {

// The goal: a load within this factor of xmllint's time.
constexpr double Goal = 2.0;

// Every value of a data set, in order, as the check compares them.
qen::bench::Contents ContentsOf(TClientDataSet& ds) {
  qen::bench::Digest d;
  qen::bench::Contents out;
  for (ds.First(); !ds.Eof(); ds.Next()) {
    for (int i = 0; i < ds.FieldCount(); ++i) {
      const TField& f = ds.Fields(i);
      d.Add(f.IsNull() ? std::string_view("\x01N", 2) : std::string_view("\x01V", 2));
      if (!f.IsNull()) d.Add(f.AsString());
    }
    d.Add(std::string_view("\x02", 1));
    ++out.count;
  }
  out.digest = d.Value();
  return out;
}

// The digest the writer leaves beside the packet, "<count> <digest>".
std::string DigestFile(const std::string& packet) { return packet + ".digest"; }

// A packet shaped like a store table: codes, names, dates, money, numbers,
// a flag, a Spanish description; a null now and then.
void WritePacket(const std::string& file, int rows) {
  TClientDataSet ds;
  ds.FieldDefs().Add("ID", ftInteger, 0, true);
  ds.FieldDefs().Add("Code", ftString, 20);
  ds.FieldDefs().Add("Name", ftString, 60);
  ds.FieldDefs().Add("Created", ftDateTime);
  ds.FieldDefs().Add("Price", ftCurrency);
  ds.FieldDefs().Add("Weight", ftFloat);
  ds.FieldDefs().Add("Active", ftBoolean);
  ds.FieldDefs().Add("Description", ftWideString, 80);
  ds.CreateDataSet();
  std::mt19937 rng(7);
  static const char* const kWords[] = {"Camisa", "Pantalón", "Zapato", "Cinturón", "Sudadera", "Calcetín",
                                       "Chamarra", "Playera", "Vestido", "Bolsa"};
  for (int i = 0; i < rows; ++i) {
    ds.Append();
    ds.Fields(0).SetAsInteger(i + 1);
    ds.Fields(1).SetAsString("SKU-" + std::to_string(100000 + rng() % 900000));
    ds.Fields(2).SetAsString(std::string(kWords[rng() % 10]) + " " + kWords[rng() % 10] + " talla " +
                             std::to_string(rng() % 40));
    ds.Fields(3).SetAsDateTime(EncodeDateTime(2020 + static_cast<int>(rng() % 5), 1 + rng() % 12, 1 + rng() % 28,
                                              rng() % 24, rng() % 60, rng() % 60, 0));
    ds.Fields(4).SetAsCurrency(Currency{static_cast<int64_t>(rng() % 100000000)});
    if (i % 7) ds.Fields(5).SetAsFloat((rng() % 100000) / 1000.0);
    ds.Fields(6).SetAsBoolean(rng() % 2);
    if (i % 5) ds.Fields(7).SetAsString(std::string("Artículo de línea ") + kWords[rng() % 10] + " ñ");
    ds.Post();
  }
  ds.MergeChangeLog();
  const qen::bench::Contents written = ContentsOf(ds);
  std::ofstream(DigestFile(file)) << written.count << " " << written.digest << "\n";
  Variant data = ds.Data();
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(data.AsBytes().data()), static_cast<std::streamsize>(data.AsBytes().size()));
}

int LoadOnce(const std::string& file, int rows, bool check) {
  // The packet's bytes mapped into memory, as they would sit there after
  // arriving from a server, then loaded.
  const size_t size = fs::file_size(file);
  const int fd = open(file.c_str(), O_RDONLY);
  void* bytes = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  if (fd < 0 || bytes == MAP_FAILED) return 2;
  TClientDataSet ds;
  ds.SetXMLData(std::string_view(static_cast<const char*>(bytes), size));
  munmap(bytes, size);
  close(fd);
  if (ds.RecordCount() != rows) {
    std::cerr << "the packet loaded " << ds.RecordCount() << " records of " << rows << "\n";
    return 1;
  }
  if (!check) return 0;
  const qen::bench::Contents got = ContentsOf(ds);
  unsigned long long count = 0, digest = 0;
  std::ifstream(DigestFile(file)) >> count >> digest;
  if (got.count != static_cast<int64_t>(count) || got.digest != digest) {
    std::cerr << "the loaded packet holds other values than were written (" << got.Text() << ")\n";
    return 1;
  }
  return 0;
}

struct Run {
  double Seconds;
  double PeakMiB;
};

Run Spawn(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
    std::cerr << "cannot start " << args[0] << "\n";
    std::exit(qen::bench::kExitFailed);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  posix_spawn_file_actions_destroy(&actions);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::cerr << args[0] << " failed\n";
    std::exit(qen::bench::kExitFailed);
  }
  return {seconds, usage.ru_maxrss / 1024.0};
}

struct Summary {
  double Median, Min, Max;
};

Summary Summarize(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  const double median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  return {median, v.front(), v.back()};
}

}  // namespace

int main(int argc, char** argv) {
  if ((argc == 4 || argc == 5) && std::string(argv[1]) == "--load")
    return LoadOnce(argv[2], std::atoi(argv[3]), argc == 5 && std::string(argv[4]) == "--check");
  if (argc == 4 && std::string(argv[1]) == "--write") return WritePacket(argv[2], std::atoi(argv[3])), 0;
  const fs::path parent = argc > 1 ? argv[1] : fs::temp_directory_path();
  const int rows = argc > 2 ? std::atoi(argv[2]) : 100000;
  const int pairs = argc > 3 ? std::atoi(argv[3]) : 7;
  const qen::test::TempDir work("qen-packet-bench", parent);
  const std::string file = (work / "packet.xml").string();
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  // Written by a child: a spawned process's peak memory counts its parent's
  // until it runs its program, so the parent stays small.
  Spawn({self, "--write", file, std::to_string(rows)});
  std::cout << "packet: " << rows << " rows x 8 fields, " << fs::file_size(file) / 1024.0 / 1024.0 << " MiB\n";
  // Once, untimed: every value loaded is the value written. Every timed
  // load then checks its record count, and xmllint that the file is well
  // formed (its exit status).
  Spawn({self, "--load", file, std::to_string(rows), "--check"});
  std::cout << "every value loaded checked against the values written\n";
  const double loadBefore = qen::bench::LoadAverage();
  std::vector<double> ourTime, ourMem, toolTime, toolMem, ratios;
  for (int i = 0; i < pairs; ++i) {
    // Alternate which side goes first, so neither always meets a warm cache.
    Run ours{}, tool{};
    if (i % 2 == 0) {
      ours = Spawn({self, "--load", file, std::to_string(rows)});
      tool = Spawn({"xmllint", "--stream", "--noout", file});
    } else {
      tool = Spawn({"xmllint", "--stream", "--noout", file});
      ours = Spawn({self, "--load", file, std::to_string(rows)});
    }
    ourTime.push_back(ours.Seconds);
    ourMem.push_back(ours.PeakMiB);
    toolTime.push_back(tool.Seconds);
    toolMem.push_back(tool.PeakMiB);
    ratios.push_back(ours.Seconds / tool.Seconds);
  }
  auto print = [](const char* name, Summary t, Summary m) {
    std::printf("%-18s time median %.3f s (%.3f-%.3f)  peak memory median %.1f MiB (%.1f-%.1f)\n", name, t.Median,
                t.Min, t.Max, m.Median, m.Min, m.Max);
  };
  print("SetData", Summarize(ourTime), Summarize(ourMem));
  print("xmllint --stream", Summarize(toolTime), Summarize(toolMem));
  const Summary r = Summarize(ratios);
  std::printf("ratio of pairs: median %.2fx (%.2f-%.2f) over %d pairs; load %.1f-%.1f\n", r.Median, r.Min, r.Max,
              pairs, loadBefore, qen::bench::LoadAverage());
  qen::bench::RunGoals().AtMost("SetData ratio", r.Median, Goal);
  return qen::bench::RunGoals().Verdict();
}
