#include "TempDir.h"

#include <boost/filesystem.hpp>

#include <cstdlib>
#include <stdexcept>

TempDir::TempDir()
{
    std::string templ = (boost::filesystem::temp_directory_path() / "orv-test-XXXXXX").string();
    if (!mkdtemp(&templ[0]))
        throw std::runtime_error("mkdtemp failed");
    mPath = templ;
}

TempDir::~TempDir()
{
    boost::system::error_code ec;
    boost::filesystem::remove_all(mPath, ec);
}
