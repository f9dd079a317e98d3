/*
 * Checks the file name of an operation against a list of suffixes and either refuses it with an
 * error or forwards it to the wrapped file system. Writes carry only a handle, so the calls that
 * create or open a file note its name in names_, where the writes look it up until the handle is
 * closed.
 */
#include "tests/support/refusing_file_system.h"

#include <algorithm>
#include <cctype>

namespace testsupport {

namespace {

constexpr int32_t kAccessDenied = 5;

// The length check comes first because the subtraction from text.end() would otherwise reach
// before the start. An empty suffix matches every name. The casts matter because std::tolower is
// undefined for negative values other than EOF.
bool EndsWithIgnoringCase(std::string_view text, std::string_view suffix) {
    if (suffix.size() > text.size()) return false;
    return std::equal(suffix.begin(), suffix.end(), text.end() - suffix.size(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) ==
               std::tolower(static_cast<unsigned char>(b));
    });
}

}  // namespace

// Lifts the refusals only: the count of refusals and the names of open handles stay.
void RefusingFileSystem::Clear() {
    create_.clear();
    rename_.clear();
    delete_.clear();
    write_.clear();
}

// Stops at the first match, so an operation counts once even when several suffixes fit. The error
// is set on the wrapped file system, which is not called for the operation itself.
bool RefusingFileSystem::Refused(const std::vector<std::string>& suffixes,
                                 const zad::AnsiString& name) {
    for (const std::string& suffix : suffixes) {
        if (EndsWithIgnoringCase(name, suffix)) {
            ++refusals_;
            inner_->SetError(kAccessDenied);
            return true;
        }
    }
    return false;
}

int32_t RefusingFileSystem::CreateFile(const zad::AnsiString& name) {
    if (Refused(create_, name)) return zad::kInvalidFileHandle;
    const int32_t handle = inner_->CreateFile(name);
    if (handle >= 0) names_[handle] = name;
    return handle;
}

int32_t RefusingFileSystem::CreateUnnamedFile(const zad::AnsiString& name) {
    if (Refused(create_, name)) return zad::kInvalidFileHandle;
    const int32_t handle = inner_->CreateUnnamedFile(name);
    if (handle >= 0) names_[handle] = name;
    return handle;
}

int32_t RefusingFileSystem::OpenFile(const zad::AnsiString& name, int32_t mode) {
    const int32_t handle = inner_->OpenFile(name, mode);
    if (handle >= 0) names_[handle] = name;
    return handle;
}

int32_t RefusingFileSystem::WriteAt(int32_t handle, const void* buffer, int64_t offset,
                                    int32_t count) {
    const auto name = names_.find(handle);
    // A handle without a noted name is not refused.
    if (name != names_.end() && Refused(write_, name->second)) return -1;
    return inner_->WriteAt(handle, buffer, offset, count);
}

int32_t RefusingFileSystem::WriteRunAt(int32_t handle, const zad::TzfWritePiece* pieces,
                                       int32_t count, int64_t offset) {
    const auto name = names_.find(handle);
    if (name != names_.end() && Refused(write_, name->second)) return -1;
    return inner_->WriteRunAt(handle, pieces, count, offset);
}

void RefusingFileSystem::CloseFile(int32_t handle) {
    // Forgotten before the close, since the number may be given to another file as soon as it is
    // free.
    names_.erase(handle);
    inner_->CloseFile(handle);
}

bool RefusingFileSystem::DeleteFile(const zad::AnsiString& name) {
    if (Refused(delete_, name)) return false;
    return inner_->DeleteFile(name);
}

bool RefusingFileSystem::RenameFile(const zad::AnsiString& oldName,
                                    const zad::AnsiString& newName) {
    // Only the old name is checked; a suffix that fits just the new name refuses nothing.
    if (Refused(rename_, oldName)) return false;
    return inner_->RenameFile(oldName, newName);
}

}  // namespace testsupport
