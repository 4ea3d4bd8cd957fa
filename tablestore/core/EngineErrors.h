// The engine's error table: every numbered error of the table engine, its
// constant name and its English message template, and the filling of a
// template from the last-error record. The engine manager raises these
// codes (TVersoEngineManager::RaiseError); callers branch on the code
// alone, never on the text.
//
// Templates use %s for names and free text and %u for numbers; which
// last-error field fills a placeholder is fixed per code in the table
// (EngineErrors.cpp). A filled message is at most 254 characters long.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// VERSO_INVALIDFILTER, VERSO_OSUNKNOWN, VERSO_SQLPARSE and TVersoLastError.
#include "tablestore/expr/EngineError.h"

inline constexpr std::uint16_t VERSO_NONE = 0;
inline constexpr std::uint16_t VERSO_BOF = 8705;
inline constexpr std::uint16_t VERSO_EOF = 8706;
inline constexpr std::uint16_t VERSO_KEYORRECDELETED = 8708;
inline constexpr std::uint16_t VERSO_NOCURRREC = 8709;
inline constexpr std::uint16_t VERSO_RECNOTFOUND = 8710;
inline constexpr std::uint16_t VERSO_ENDOFBLOB = 8711;
inline constexpr std::uint16_t VERSO_HEADERCORRUPT = 8961;
inline constexpr std::uint16_t VERSO_FILECORRUPT = 8962;
inline constexpr std::uint16_t VERSO_MEMOCORRUPT = 8963;
inline constexpr std::uint16_t VERSO_INDEXCORRUPT = 8965;
inline constexpr std::uint16_t VERSO_READERR = 9217;
inline constexpr std::uint16_t VERSO_WRITEERR = 9218;
inline constexpr std::uint16_t VERSO_RECTOOBIG = 9477;
inline constexpr std::uint16_t VERSO_TABLEFULL = 9479;
inline constexpr std::uint16_t VERSO_DATABASEFULL = 9480;
inline constexpr std::uint16_t VERSO_INTERNALLIMIT = 9482;
inline constexpr std::uint16_t VERSO_INDEXLIMIT = 9487;
inline constexpr std::uint16_t VERSO_FLDLIMIT = 9492;
inline constexpr std::uint16_t VERSO_OPENBLOBLIMIT = 9494;
inline constexpr std::uint16_t VERSO_BLOBLIMIT = 9498;
inline constexpr std::uint16_t VERSO_KEYVIOL = 9729;
inline constexpr std::uint16_t VERSO_MINVALERR = 9730;
inline constexpr std::uint16_t VERSO_MAXVALERR = 9731;
inline constexpr std::uint16_t VERSO_REQDERR = 9732;
inline constexpr std::uint16_t VERSO_OUTOFRANGE = 9985;
inline constexpr std::uint16_t VERSO_PRIMARYKEYREDEFINE = 9993;
inline constexpr std::uint16_t VERSO_INVALIDBLOBOFFSET = 9998;
inline constexpr std::uint16_t VERSO_INVALIDFLDTYPE = 10000;
inline constexpr std::uint16_t VERSO_INVALIDVCHKSTRUCT = 10006;
inline constexpr std::uint16_t VERSO_INDEXNAMEREQUIRED = 10010;
inline constexpr std::uint16_t VERSO_INVALIDPASSWORD = 10015;
inline constexpr std::uint16_t VERSO_INVALIDINDEXNAME = 10022;
inline constexpr std::uint16_t VERSO_INVALIDIDXDESC = 10023;
inline constexpr std::uint16_t VERSO_INVALIDKEY = 10026;
inline constexpr std::uint16_t VERSO_INDEXEXISTS = 10027;
inline constexpr std::uint16_t VERSO_INVALIDBLOBLEN = 10029;
inline constexpr std::uint16_t VERSO_INVALIDBLOBHANDLE = 10030;
inline constexpr std::uint16_t VERSO_TABLEOPEN = 10031;
inline constexpr std::uint16_t VERSO_INVALIDFIELDNAME = 10038;
inline constexpr std::uint16_t VERSO_NOSUCHFILTER = 10050;
inline constexpr std::uint16_t VERSO_LOCKREADLOCK = 10221;
inline constexpr std::uint16_t VERSO_LOCKREADUNLOCK = 10222;
inline constexpr std::uint16_t VERSO_LOCKWRITELOCK = 10223;
inline constexpr std::uint16_t VERSO_LOCKWRITEUNLOCK = 10224;
inline constexpr std::uint16_t VERSO_READLOCK = 10225;
inline constexpr std::uint16_t VERSO_READUNLOCK = 10226;
inline constexpr std::uint16_t VERSO_WRITELOCK = 10227;
inline constexpr std::uint16_t VERSO_WRITEUNLOCK = 10228;
inline constexpr std::uint16_t VERSO_TRANSLOCK = 10229;
inline constexpr std::uint16_t VERSO_TRANSUNLOCK = 10230;
inline constexpr std::uint16_t VERSO_LOCKED = 10241;
inline constexpr std::uint16_t VERSO_UNLOCKFAILED = 10242;
inline constexpr std::uint16_t VERSO_NEEDEXCLACCESS = 10253;
inline constexpr std::uint16_t VERSO_RECLOCKFAILED = 10258;
inline constexpr std::uint16_t VERSO_NOTSUFFTABLERIGHTS = 10498;
inline constexpr std::uint16_t VERSO_NOTABLOB = 10753;
inline constexpr std::uint16_t VERSO_OSENOENT = 11010;
inline constexpr std::uint16_t VERSO_OSEMFILE = 11012;
inline constexpr std::uint16_t VERSO_OSEACCES = 11013;
inline constexpr std::uint16_t VERSO_OSEBADF = 11014;
inline constexpr std::uint16_t VERSO_OSENOMEM = 11016;
inline constexpr std::uint16_t VERSO_OSENODEV = 11023;
inline constexpr std::uint16_t VERSO_OSENOTSAM = 11025;
inline constexpr std::uint16_t VERSO_REMOTECOMMLOST = 11276;
inline constexpr std::uint16_t VERSO_REMOTEENCRYPTREQ = 11277;
inline constexpr std::uint16_t VERSO_REMOTEUNKNOWN = 11279;
inline constexpr std::uint16_t VERSO_REMOTECONNECT = 11280;
inline constexpr std::uint16_t VERSO_REMOTENOLOGIN = 11281;
inline constexpr std::uint16_t VERSO_REMOTEMAXCONNECT = 11282;
inline constexpr std::uint16_t VERSO_REMOTEADDRESSBLOCK = 11283;
inline constexpr std::uint16_t VERSO_REMOTECALLBACK = 11284;
inline constexpr std::uint16_t VERSO_REMOTECALLBACKERR = 11285;
inline constexpr std::uint16_t VERSO_REMOTEVERSION = 11286;
inline constexpr std::uint16_t VERSO_REMOTEINVLOGIN = 11287;
inline constexpr std::uint16_t VERSO_REMOTENOTAUTH = 11288;
inline constexpr std::uint16_t VERSO_REMOTENOTADMIN = 11289;
inline constexpr std::uint16_t VERSO_REMOTEINVUSER = 11290;
inline constexpr std::uint16_t VERSO_REMOTENOUSER = 11291;
inline constexpr std::uint16_t VERSO_REMOTEDUPUSER = 11292;
inline constexpr std::uint16_t VERSO_REMOTEINVDB = 11293;
inline constexpr std::uint16_t VERSO_REMOTENODB = 11294;
inline constexpr std::uint16_t VERSO_REMOTEDUPDB = 11295;
inline constexpr std::uint16_t VERSO_REMOTEINVDBUSER = 11296;
inline constexpr std::uint16_t VERSO_REMOTENODBUSER = 11297;
inline constexpr std::uint16_t VERSO_REMOTEDUPDBUSER = 11298;
inline constexpr std::uint16_t VERSO_REMOTEINVREQUEST = 11308;
inline constexpr std::uint16_t VERSO_IMPORTERROR = 11309;
inline constexpr std::uint16_t VERSO_EXPORTERROR = 11310;
inline constexpr std::uint16_t VERSO_LOADSTREAMERROR = 11312;
inline constexpr std::uint16_t VERSO_SAVESTREAMERROR = 11313;
inline constexpr std::uint16_t VERSO_TRIGGERERROR = 11314;
inline constexpr std::uint16_t VERSO_SQLEXEC = 11950;
inline constexpr std::uint16_t VERSO_OLDVERSION = 12035;
inline constexpr std::uint16_t VERSO_BADSIGNATURE = 12036;
inline constexpr std::uint16_t VERSO_SEARCHCOLREQD = 12292;
inline constexpr std::uint16_t VERSO_TABLEEXISTS = 13060;
// Its constant name as the engine reports it is "VJMZTT_QQWCRESS" (kept in the
// table below); the code uses a name that says what it is.
inline constexpr std::uint16_t VERSO_COMPRESS = 15001;
inline constexpr std::uint16_t VERSO_UNCOMPRESS = 15002;
inline constexpr std::uint16_t VERSO_CANNOTLOADLDDRV = 15878;

// Codes whose constant name the engine does not translate
// (TranslateErrorConstant gives an empty text for them), named here for
// the code that raises them.
inline constexpr std::uint16_t VERSO_SESSIONLOCK = 10243;
inline constexpr std::uint16_t VERSO_TRANSTRIGGERERROR = 11315;
inline constexpr std::uint16_t VERSO_SQLTRIGGERERROR = 11316;

inline constexpr std::size_t MaxErrorMessageLength = 254;
inline constexpr const char* UnknownErrorText = "An unknown error occurred";

// Every code of the table, ascending (115 codes).
const std::vector<std::uint16_t>& EngineErrorCodes();
bool IsEngineErrorCode(std::uint16_t ErrorCode);
// The constant name of the code; empty for a code without one or outside
// the table.
std::string TranslateErrorConstant(std::uint16_t ErrorCode);
// The unfilled template of the code; UnknownErrorText for a code without
// one or outside the table.
std::string ErrorMessageTemplate(std::uint16_t ErrorCode);
// The template filled from the record (names, message, line, column,
// session id, operating-system error number), cut to 254 characters.
std::string FormatEngineErrorMessage(std::uint16_t ErrorCode, const TVersoLastError& LastError);

// The file-level calls answer a failure with the error code negated.
inline std::int32_t NegatedFailure(std::uint16_t Code) { return -static_cast<std::int32_t>(Code); }
