#include "platform/SharedLibrary.h"

#include <gtest/gtest.h>

#include <cmath>
#include <dlfcn.h>
#include <string>

using kestrova::SharedLibrary;

namespace {

TEST(SharedLibrary, ResolvesEveryFunctionOrIsNotComplete) {
    SharedLibrary maths("libm.so.6");
    double (*cosine)(double) = nullptr;
    maths.resolve(cosine, "cos");
    ASSERT_TRUE(maths.complete()) << maths.error();
    ASSERT_NE(cosine, nullptr);
    EXPECT_EQ(cosine(0.0), 1.0);

    // One missing function makes the whole library unusable, and says which.
    void (*missing)() = reinterpret_cast<void (*)()>(1);
    maths.resolve(missing, "kestrova_no_such_function");
    EXPECT_EQ(missing, nullptr);
    EXPECT_FALSE(maths.complete());
    EXPECT_NE(maths.error().find("kestrova_no_such_function"), std::string::npos) << maths.error();
}

TEST(SharedLibrary, OpensOnlyALibraryNameThatIsInstalled) {
    // The file of a library this process has loaded: a path to it opens nothing all the same,
    // as a path is not looked up in the system's library folders.
    Dl_info info {};
    ASSERT_NE(::dladdr(reinterpret_cast<void*>(static_cast<double (*)(double)>(&std::cos)), &info), 0);
    const std::string path = info.dli_fname;
    ASSERT_NE(path.find('/'), std::string::npos);
    for (const std::string& name : {std::string("libkestrova-absent.so.1"), path, std::string(""), std::string("./libm.so.6")}) {
        SharedLibrary library(name.c_str());
        double (*cosine)(double) = reinterpret_cast<double (*)(double)>(1);
        library.resolve(cosine, "cos");
        EXPECT_EQ(cosine, nullptr) << name;
        EXPECT_FALSE(library.complete()) << name;
        EXPECT_FALSE(library.error().empty()) << name;
    }
}

}  // namespace
