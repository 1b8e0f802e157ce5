// The program with a run that never runs out of input: the pass reads one interchange of
// endless claims and writes nowhere, honouring cancels at its checks as over a huge file.
// It marks its input as the run begins (PATH.running) and as the pass takes a cancel
// (PATH.cancelled); program_test ends the program from outside meanwhile.
#include <QApplication>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>

#include "command_line.h"
#include "edi/deidentify/pass.h"
#include "main_window.h"
#include "program.h"
#include "support/interchange.h"

namespace {

class EndlessClaims : public edi::platform::ByteSource {
 public:
  ReadResult Read(std::span<char> buf) override {
    std::size_t n = 0;
    while (n < buf.size()) {
      const std::string& part = at_ < header_.size() ? header_ : claim_;
      const std::size_t from = at_ < header_.size() ? at_ : (at_ - header_.size()) % claim_.size();
      const std::size_t take = std::min(buf.size() - n, part.size() - from);
      std::copy_n(part.data() + from, take, buf.data() + n);
      n += take;
      at_ += take;
    }
    return {n, false, {}};
  }

 private:
  std::string header_ = edi::testkit::Interchange({"GS*HC*SUBMITTER*RECEIVER*20180315*1407*1*X*005010X222A1"});
  std::string claim_ = "\nNM1*IL*1*DOE*JANE****MI*123456789~\nDMG*D8*19500521*F~\nN3*742 EVERGREEN TERRACE~";
  std::size_t at_ = 0;
};

class Nowhere : public edi::platform::ByteSink {
 public:
  edi::platform::Error Write(std::span<const char>) override { return {}; }
};

}  // namespace

int main(int argc, char* argv[]) {
  const std::unique_ptr<QApplication> app = edi::gui::openApplication(argc, argv);
  edi::gui::MainWindow mw;
  mw.setFileWriter([](const std::string& path, const edi::deidentify::Options& opt,
                      edi::deidentify::CancelChannel* stopper) -> edi::deidentify::WriteResult {
    std::ofstream(path + ".running").flush();
    EndlessClaims in;
    Nowhere out;
    const edi::deidentify::PassResult done = edi::deidentify::deidentify(in, out, opt, stopper);
    if (done.err.Is(edi::deidentify::ErrCancel)) std::ofstream(path + ".cancelled").flush();
    return {{}, done.count, done.err};
  });
  return edi::gui::runProgram(mw, edi::gui::commandLineFiles(argc, argv));
}
