// Native side of the engine benchmark: for each file, the best time of pub_convert_json (plus
// pub_free) over repeated runs, printed as "name<TAB>ms<TAB>code". The best of several runs is
// what the code costs; medians move with whatever else the machine is doing.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../../engine/pub2svg.h"

int main(int argc, char **argv) {
  for (int i = 1; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<double> times;
    int code = 0;
    double total = 0;
    // At least 5 runs, and more for small documents, up to about 300 ms each.
    while (times.size() < 5 || (total < 300 && times.size() < 200)) {
      const auto start = std::chrono::steady_clock::now();
      code = pub_convert_json(bytes.data(), static_cast<int>(bytes.size()));
      pub_free();
      const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      times.push_back(ms);
      total += ms;
    }
    std::string name(argv[i]);
    name = name.substr(name.find_last_of('/') + 1);
    std::printf("%s\t%.3f\t%d\n", name.c_str(), *std::min_element(times.begin(), times.end()), code);
  }
  return 0;
}
