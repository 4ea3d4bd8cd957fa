// The bridges between the core's crypto, compression and full-text hooks
// and the engine component's events. A bridge is installed only while its
// event has a handler, so the core takes its built-in step (or skips the
// hook) at no cost otherwise.
#include <exception>

#include "datasets/engine/EngineComponent.h"
#include "tablestore/core/EngineErrors.h"
#include "tablestore/core/EngineManager.h"
#include "tablestore/expr/EngineError.h"
#include "tablestore/sessions/EngineHooks.h"

namespace {

// Keeps the handler; the hook gets the bridge MakeBridge builds, or nothing.
template <class THandler, class THook, class TMakeBridge>
void Wire(THandler& Slot, THandler Handler, THook& Hook, TMakeBridge MakeBridge) {
  Slot = std::move(Handler);
  if (Slot) Hook = MakeBridge();
  else Hook = nullptr;
}

// The core treats a failed compression step as its own error code; any
// other exception of a handler would leave the caller with a failure it
// does not expect from the engine.
template <class TStep>
void AsEngineError(TVersoEngineManager& Core, std::uint16_t Code, TStep Step) {
  try {
    Step();
  } catch (const EVersoEngineError&) {
    // An engine error goes on as it is; any other failure of the step becomes the given code below.
    throw;
  } catch (const std::exception& e) {
    Core.RaiseError(Code, {}, {}, {}, {}, {}, {}, e.what());
  }
}

}  // namespace

void TVersoEngineInstance::ClearEvents() {
  OnStartup = nullptr;
  OnShutdown = nullptr;
  SetOnCustomFunction(nullptr);
  SetOnCryptoInit(nullptr);
  SetOnEncryptBlock(nullptr);
  SetOnDecryptBlock(nullptr);
  SetOnCryptoReset(nullptr);
  SetOnCompress(nullptr);
  SetOnDecompress(nullptr);
  SetOnTextIndexFilter(nullptr);
  SetOnTextIndexTokenFilter(nullptr);
  TriggerEvents = {};
}

void TVersoEngineInstance::SetOnCryptoInit(TVersoCryptoInitHandler Handler) {
  Wire(FHooked.OnCryptoInit, std::move(Handler), FHandle->OnCryptoInit, [this] {
    return [this](const void* Key, std::int32_t KeyLen, void*& Data, std::int32_t& Size) {
      FHooked.OnCryptoInit(Component, Key, KeyLen, Data, Size);
    };
  });
}

void TVersoEngineInstance::SetOnEncryptBlock(TVersoCryptoBlockHandler Handler) {
  Wire(FHooked.OnEncryptBlock, std::move(Handler), FHandle->OnEncryptBlock, [this] {
    return [this](void* Data, std::uint8_t* Block) { FHooked.OnEncryptBlock(Component, Data, Block); };
  });
}

void TVersoEngineInstance::SetOnDecryptBlock(TVersoCryptoBlockHandler Handler) {
  Wire(FHooked.OnDecryptBlock, std::move(Handler), FHandle->OnDecryptBlock, [this] {
    return [this](void* Data, std::uint8_t* Block) { FHooked.OnDecryptBlock(Component, Data, Block); };
  });
}

void TVersoEngineInstance::SetOnCryptoReset(TVersoCryptoResetHandler Handler) {
  Wire(FHooked.OnCryptoReset, std::move(Handler), FHandle->OnCryptoReset, [this] {
    return [this](void* Data) { FHooked.OnCryptoReset(Component, Data); };
  });
}

void TVersoEngineInstance::SetOnCompress(TVersoCompressHandler Handler) {
  Wire(FHooked.OnCompress, std::move(Handler), FHandle->OnCompress, [this] {
    return [this](const void* In, std::int32_t InBytes, std::int32_t Level,
                  std::vector<std::uint8_t>& Out) {
      AsEngineError(*FHandle, VERSO_COMPRESS,
                    [&] { FHooked.OnCompress(Component, In, InBytes, Level, Out); });
    };
  });
}

void TVersoEngineInstance::SetOnDecompress(TVersoDecompressHandler Handler) {
  Wire(FHooked.OnDecompress, std::move(Handler), FHandle->OnDecompress, [this] {
    return [this](const void* In, std::int32_t InBytes, std::vector<std::uint8_t>& Out,
                  std::int64_t MaxOutBytes) {
      AsEngineError(*FHandle, VERSO_UNCOMPRESS,
                    [&] { FHooked.OnDecompress(Component, In, InBytes, Out, MaxOutBytes); });
    };
  });
}

void TVersoEngineInstance::SetOnTextIndexFilter(TVersoTextIndexFilterHandler Handler) {
  Wire(FHooked.OnTextIndexFilter, std::move(Handler), GetEngineHooks().OnTextIndexFilter, [this] {
    return [this](const std::string& Table, const std::string& Field, std::string& Text) {
      FHooked.OnTextIndexFilter(Component, Table, Field, Text);
    };
  });
}

void TVersoEngineInstance::SetOnTextIndexTokenFilter(TVersoTextIndexTokenFilterHandler Handler) {
  Wire(FHooked.OnTextIndexTokenFilter, std::move(Handler), GetEngineHooks().OnTextIndexTokenFilter,
       [this] {
         return [this](const std::string& Table, const std::string& Field,
                       const std::string& Token, bool& Include) {
           FHooked.OnTextIndexTokenFilter(Component, Table, Field, Token, Include);
         };
       });
}
