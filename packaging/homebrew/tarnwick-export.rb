# Homebrew formula for tarnwick-export, built from the release tarball that
# `cmake --build build --target package_source` makes. Its dependencies and
# the files its test looks for follow the install rules in CMakeLists.txt:
# change them together. For a release, set url to where the tarball is
# published and sha256 to `shasum -a 256 tarnwick-export-VERSION.tar.gz`.
class TarnwickExport < Formula
  desc "Convert a vault of Tarnwick notes into plain CommonMark"
  homepage "https://example.invalid/tarnwick-export"
  url "https://example.invalid/tarnwick-export/tarnwick-export-25.3.0.tar.gz"
  sha256 "0000000000000000000000000000000000000000000000000000000000000000"

  depends_on "cmake" => :build
  depends_on "ninja" => :build
  depends_on "pkgconf" => :build
  depends_on "icu4c"
  depends_on "libyaml"
  depends_on "re2"
  # Floating-point std::to_chars in Apple's libc++.
  depends_on macos: :ventura

  def install
    system "cmake", "-S", ".", "-B", "build", "-G", "Ninja",
           "-DTARNWICK_BUILD_TESTS=OFF", "-DTARNWICK_BUILD_BENCHMARKS=OFF",
           "-DTARNWICK_BUILD_FUZZERS=OFF", "-DTARNWICK_SANITIZE=",
           "-DICU_ROOT=#{Formula["icu4c"].opt_prefix}", *std_cmake_args
    system "cmake", "--build", "build"
    system "cmake", "--install", "build"
  end

  test do
    assert_equal "tarnwick-export #{version}\n", shell_output("#{bin}/tarnwick-export --version")
    (testpath/"vault/Note.md").write "# Note\n\nSee [[Other#Part|the other note]].\n"
    (testpath/"vault/Other.md").write "## Part\n\ntext\n"
    mkdir testpath/"out"
    system bin/"tarnwick-export", testpath/"vault", testpath/"out"
    assert_match "[the other note](Other.md#part)", (testpath/"out/Note.md").read
    assert_path_exists man1/"tarnwick-export.1"
    assert_path_exists bash_completion/"tarnwick-export"
    assert_path_exists zsh_completion/"_tarnwick-export"
    assert_path_exists fish_completion/"tarnwick-export.fish"
  end
end
