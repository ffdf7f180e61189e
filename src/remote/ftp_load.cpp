// The FTP automation methods of the control.
#include "control/dispatch_binding.h"
#include "platform/files/created_file.h"
#include "platform/files/temporary_file.h"
#include "remote/ftp_session.h"
#include "remote/local_names.h"

namespace vellumark {

int16_t CVellumarkCtrl::FtpLogin(const std::string& ServerName, const std::string& UserName,
                                 const std::string& Password) {
  return ftp_->Login(ServerName, UserName, Password);
}

int16_t CVellumarkCtrl::FtpLogoff() { return ftp_->Logoff(); }

void CVellumarkCtrl::LoadImageFromFtp(const std::string& RemoteFilePath) {
  if (!SafeNameAfterLastSlash(RemoteFilePath)) return;
  std::unique_ptr<CreatedFile> copy;
  std::string why = "a wildcard download names no single file to load";
  try {
    copy = ftp_->Download(RemoteFilePath, SystemTempDirectory());
  } catch (const CFTPException& e) {
    why = "FTP: " + e.Message();
  }
  // Only the file this call downloaded is loaded and then removed; after a
  // failed or wildcard download the load fails as for a missing file.
  LoadImage(copy ? copy->Path() : std::string());
  if (!copy) NoteOutcome(why);
}

void RegisterFtpMembers(ControlBindings& b) {
  VELLUMARK_BIND_METHOD(b, FtpLogin);
  VELLUMARK_BIND_METHOD(b, FtpLogoff);
  VELLUMARK_BIND_METHOD(b, LoadImageFromFtp);
}

}  // namespace vellumark
