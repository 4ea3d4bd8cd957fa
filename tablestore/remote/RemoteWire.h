// The byte layout of the messages that a remote session exchanges with a
// database server, and the small rules about them that both sides share.
//
//   message   0    27-byte header
//             27   area: items, each a signed 32-bit little-endian count n
//                  followed by n bytes (compressed as a whole when the
//                  header's compression code says so)
//             ..   zero bytes up to TotalSize, a multiple of 8
//
//   header    0    16  signature digest of the engine
//             16   4   TotalSize (signed, header included)
//             20   1   compression code: level, plus 10 x the session's
//                      level when the two differ
//             21   2   request code, or the result code of a reply
//             23   4   AreaSize: bytes of the area as sent
//
// On an enciphered link everything from offset 20 on is enciphered in
// whole 8-byte blocks, so the signature and the total size stay readable
// (the receiver needs them to know how much to read) and so do the last
// four bytes of every message.
//
// Nothing that comes from the wire is trusted: every size is checked
// against the message and against VersoMaxMessageSize before a byte is
// allocated for it.
#pragma once

#include <cstdint>
#include <string>

#include "tablestore/core/Digests.h"

inline constexpr std::int32_t VersoMessageHeaderSize = 27;
// Send and receive buffers grow in steps of this many bytes; it is also the
// largest piece written or read in one call.
inline constexpr std::int32_t VersoMessageBufferStep = 65536;
// No message, and no inflated area, is accepted beyond this size: a server
// that claims more is treated as damaged rather than trusted with memory.
inline constexpr std::int32_t VersoMaxMessageSize = 64 * 1024 * 1024;
// Engine version of this client, fixed point with four decimals (4.50).
inline constexpr std::int64_t VersoClientEngineVersion = 45000;
inline constexpr std::int32_t VersoClientBuildNumber = 1;
// Default link password of client and server.
inline constexpr const char* VersoDefaultLinkPassword = "brindlemoor";

struct TVersoMessageHeader {
  TMD5Digest Signature;
  std::int32_t TotalSize = 0;
  std::uint8_t Compression = 0;
  // The request code of a request, the result code of a reply.
  std::uint16_t Code = 0;
  std::int32_t AreaSize = 0;
};
using TVersoRequestHeader = TVersoMessageHeader;
using TVersoReplyHeader = TVersoMessageHeader;

void PutMessageHeader(std::uint8_t* Dest, const TVersoMessageHeader& Header);
TVersoMessageHeader GetMessageHeader(const std::uint8_t* Src);

// 27 + AreaSize rounded up to a multiple of 8.
std::int32_t MessageTotalSize(std::int32_t AreaSize);
// The level a request of AreaSize bytes is compressed at: the session's,
// except that servers of 4.11 and later take a small area (up to 16 bytes)
// plain and a medium one (up to 1024 bytes) at level 1.
std::uint8_t ChooseRequestLevel(std::uint8_t SessionCompression, std::int64_t ServerVersion,
                                std::int32_t AreaSize);
// The header's compression code for a level.
std::uint8_t EncodeCompressionCode(std::uint8_t Level, std::uint8_t SessionCompression);
// The level a compression code names: its low digit.
std::uint8_t CompressionCodeLevel(std::uint8_t Code);

// --- Request codes ----------------------------------------------------------------

enum TVersoRequestCode : std::uint16_t {
  REQUEST_CONNECTPARAMS = 0, REQUEST_PING = 1, REQUEST_RECONNECT = 10, REQUEST_LOGIN = 20,
  REQUEST_LOGOUT = 30, REQUEST_SESSIONPARAMS = 40, REQUEST_DELALLMEMTABLES = 41,
  REQUEST_GETTABLENAMES = 50, REQUEST_OPENDATADIR = 60, REQUEST_CLOSEDATADIR = 70,
  REQUEST_ADDPASSWORD = 80, REQUEST_DELPASSWORD = 90, REQUEST_DELALLPASSWORDS = 100,
  REQUEST_STARTTRANS = 110, REQUEST_COMMITTRANS = 120, REQUEST_ROLLBACKTRANS = 130,
  REQUEST_BACKUP = 131, REQUEST_BACKUPINFO = 132, REQUEST_RESTORE = 133,
  REQUEST_CREATECURSOR = 140, REQUEST_OPENCURSOR = 150, REQUEST_CLOSECURSOR = 160,
  REQUEST_FREECURSOR = 170, REQUEST_SETINDEXNAME = 180, REQUEST_SETTOBEGIN = 190,
  REQUEST_SETTOEND = 200, REQUEST_SETTORECNO = 210, REQUEST_SETTOCURSOR = 220,
  REQUEST_GETCURRECORD = 230, REQUEST_CLONECURRECORD = 240, REQUEST_GETNEXTRECORD = 250,
  REQUEST_GETPRIORRECORD = 260, REQUEST_APPENDRECORD = 270, REQUEST_MODIFYRECORD = 280,
  REQUEST_DELETERECORD = 290, REQUEST_CANCELRECORD = 300, REQUEST_FLUSHBUFFERS = 310,
  REQUEST_FLUSHOSBUFFERS = 320, REQUEST_REFRESH = 330, REQUEST_SETTOBOOKMARK = 340,
  REQUEST_FIND = 350, REQUEST_LOCATE = 360, REQUEST_SETRANGE = 370, REQUEST_RESETRANGE = 380,
  REQUEST_LOCKTABLE = 390, REQUEST_UNLOCKTABLE = 400, REQUEST_UNLOCKRECORD = 410,
  REQUEST_LOCKSEMAPHORE = 420, REQUEST_UNLOCKSEMAPHORE = 430, REQUEST_GETDATAHEADER = 440,
  REQUEST_TABLEEXISTS = 450, REQUEST_TABLESIZE = 451, REQUEST_CREATETABLE = 470,
  REQUEST_ALTERTABLE = 480, REQUEST_REPAIRTABLE = 490, REQUEST_UPGRADETABLE = 500,
  REQUEST_EMPTYTABLE = 510, REQUEST_DELETETABLE = 520, REQUEST_RENAMETABLE = 530,
  REQUEST_OPTIMIZETABLE = 540, REQUEST_COPYTABLE = 550, REQUEST_IMPORTTABLE = 560,
  REQUEST_EXPORTTABLE = 570, REQUEST_LOADFROMSTREAM = 580, REQUEST_SAVETOSTREAM = 590,
  REQUEST_ADDPRIMARYINDEX = 600, REQUEST_ADDSECONDARYINDEX = 610, REQUEST_DELETEINDEX = 620,
  REQUEST_DELETEALLINDEXES = 630, REQUEST_OPENBLOB = 640, REQUEST_FREEBLOB = 650,
  REQUEST_FREEALLBLOBS = 660, REQUEST_GETBLOB = 670, REQUEST_PUTBLOB = 680,
  REQUEST_TRUNCATEBLOB = 690, REQUEST_GETBLOBSIZE = 700, REQUEST_TEXTINDEXPARAMS = 710,
  REQUEST_ADDEXPRFILTER = 720, REQUEST_ADDCALLBACKFILTER = 730, REQUEST_DROPFILTER = 740,
  REQUEST_ACTIVATEFILTER = 750, REQUEST_DEACTIVATEFILTER = 760,
  REQUEST_GETFILTEROPTIMIZELEVEL = 770, REQUEST_CALLBACKRESPONSE = 780,
  REQUEST_CREATESTMT = 790, REQUEST_PREPARESTMT = 800, REQUEST_EXECUTESTMT = 810,
  REQUEST_FREESTMT = 820, REQUEST_SAVERESULT = 830, REQUEST_MODIFYUSERPASSWORD = 840,
  REQUEST_GETUSERNAMES = 850, REQUEST_ADDUSER = 860, REQUEST_MODIFYUSER = 870,
  REQUEST_DELETEUSER = 880, REQUEST_GETUSER = 890, REQUEST_GETDBNAMES = 900,
  REQUEST_GETPROCNAMES = 901, REQUEST_ADDDB = 910, REQUEST_ADDPROC = 911,
  REQUEST_MODIFYDB = 920, REQUEST_MODIFYPROC = 921, REQUEST_DELETEDB = 930,
  REQUEST_DELETEPROC = 931, REQUEST_GETDB = 940, REQUEST_GETPROC = 941,
  REQUEST_GETDBUSERNAMES = 950, REQUEST_GETPROCUSERNAMES = 951, REQUEST_ADDDBUSER = 960,
  REQUEST_ADDPROCUSER = 961, REQUEST_MODIFYDBUSER = 970, REQUEST_MODIFYPROCUSER = 971,
  REQUEST_DELETEDBUSER = 980, REQUEST_DELETEPROCUSER = 981, REQUEST_GETDBUSER = 990,
  REQUEST_GETPROCUSER = 991, REQUEST_GETEVENTNAMES = 1000, REQUEST_ADDEVENT = 1010,
  REQUEST_MODIFYEVENT = 1020, REQUEST_DELETEEVENT = 1030, REQUEST_GETEVENT = 1040,
  REQUEST_MODIFYCONFIG = 1050, REQUEST_GETCONFIG = 1060, REQUEST_GETLOGCOUNT = 1070,
  REQUEST_GETLOGRECORD = 1080, REQUEST_GETSERVERNAME = 1090, REQUEST_GETSERVERDESC = 1100,
  REQUEST_STARTSERVER = 1110, REQUEST_STOPSERVER = 1120, REQUEST_GETUPTIME = 1130,
  REQUEST_GETMEMORYUSAGE = 1140, REQUEST_GETMAINPORT = 1150, REQUEST_GETADMINPORT = 1160,
  REQUEST_GETMAINADDRESS = 1170, REQUEST_GETMAINTHREADCACHESIZE = 1171,
  REQUEST_GETADMINADDRESS = 1180, REQUEST_GETADMINTHREADCACHESIZE = 1181,
  REQUEST_GETSESSIONS = 1190, REQUEST_GETCONNECTEDSESSIONS = 1200,
  REQUEST_GETSESSIONINFO = 1210, REQUEST_DISCONNECTSESSION = 1220,
  REQUEST_REMOVESESSION = 1230, REQUEST_GETDATETIME = 1240, REQUEST_GETUTCDATETIME = 1250,
  REQUEST_PROCEDURE = 1251, REQUEST_READNEXTRECORDBLOCK = 1270,
  REQUEST_READPRIORRECORDBLOCK = 1280, REQUEST_READFIRSTRECORDBLOCK = 1290,
  REQUEST_READLASTRECORDBLOCK = 1300, REQUEST_READABSOLUTERECORDBLOCK = 1310,
  REQUEST_READBOOKMARKRECORDBLOCK = 1320, REQUEST_REFRESHRECORDBLOCK = 1330,
  REQUEST_ADDRECORDBLOCK = 1340, REQUEST_UPDATERECORDBLOCK = 1350,
  REQUEST_DELETERECORDBLOCK = 1360,
};

// The constant's name of a request code; empty for an unknown code.
std::string TranslateRequestConstant(std::uint16_t Code);

// True for the requests that may be sent again after a reconnect because
// a second run changes nothing a first run did not: reads, positioning,
// counts, settings and flushes (a second flush finds nothing left to
// write). A lost reply to any other request (appends, changes, deletes,
// record blocks, transaction steps, table and index operations, imports,
// exports and stream loads) may hide a change already made on the server,
// so it is reported instead of repeated. So are lock and semaphore steps:
// run twice, a lock already taken by the first run could be refused, or an
// unlock could release what the first run left for someone else; for the
// same reason a current-record read that locks its record is kept from a
// repeat by its sender (TVersoRemoteSession::BarRepeat). Statement
// requests are never repeated: running a statement may change data, and
// making, preparing or freeing one changes what the server holds for it.
bool IsRepeatableRequest(std::uint16_t Code);
