// Server procedures called over a remote session, and the packing of
// their parameters.
//
// Parameters travel as: the count (2 bytes); each parameter's 768-byte
// field definition as one item; then each value as one item of DataSize +
// 1 bytes (the not-null byte and the value), taken from the record buffer
// at the definition's Offset. A BLOB parameter's value item holds the
// not-null byte, the BLOB's length (4) and its place in the BLOB buffer
// list (4); a second item carries the BLOB's bytes.
#pragma once

#include <cstdint>
#include <string>

#include "tablestore/sessions/ServerConfig.h"

class TVersoRemoteSession;
class TVersoSessionManager;

void PackParameters(TVersoRemoteSession& Link, const std::vector<TVersoFieldDefinition>& Params,
                    const std::vector<std::uint8_t>& RecordBuffer,
                    const std::vector<std::vector<std::uint8_t>>& BlobBuffers);
// Lays the received parameters out anew: each takes the next offset, a
// BLOB 8 bytes of value (length and place in BlobBuffers). Every count and
// length is checked against the reply before anything is allocated.
void UnpackParameters(TVersoRemoteSession& Link, std::vector<TVersoFieldDefinition>& Params,
                      std::vector<std::uint8_t>& RecordBuffer,
                      std::vector<std::vector<std::uint8_t>>& BlobBuffers);

// Clears the outputs; on a remote session sends request 1251 with the
// procedure's name and input parameters and reads its output parameters.
void CallRemoteProcedure(TVersoSessionManager& Session, const std::string& ProcedureName,
                         TVersoProcedureParams& Params);
