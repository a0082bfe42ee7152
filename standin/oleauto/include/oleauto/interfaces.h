// The COM interfaces of the stand-in, with the interface identifiers published for them.
//
// Each interface is an abstract struct whose methods keep the platform's order and signatures.
// Besides its methods it carries two compile-time facts used by ComObject<> and ComPtr<>:
//   static constexpr IID iid;           the published identifier (IID_X names the same value)
//   using base_interface = ...;          the interface it extends (void for IUnknown)
// Methods of interfaces that nothing implements yet are declared all the same, so the tables
// keep their order when implementations arrive. ITypeInfo is a subset (identity, names, ids).
#pragma once

#include <type_traits>

#include "oleauto/automation_types.h"
#include "oleauto/guid.h"
#include "oleauto/hresult.h"

// ---- forward declarations of interfaces only used by pointer here ----
struct IMoniker;
// A pointer to an incomplete struct is enough for a signature, but a base class or a method call
// needs the full definition. That is why IOleWindow must stay above the in-place interfaces that
// extend it, while IDataObject may be named by IOleObject before its body appears.
struct IAdviseSink;
struct IEnumOLEVERB;
struct IEnumSTATDATA;
struct IOleContainer;
struct IOleInPlaceFrame;
struct IOleInPlaceUIWindow;
struct ITypeComp;
struct ITypeLib;
struct IDataObject;
struct IEnumFORMATETC;
struct IConnectionPoint;
struct IConnectionPointContainer;
struct IInspectable;
struct IWeakReference;
struct LOGPALETTE;
struct OLEINPLACEFRAMEINFO;
struct DVTARGETDEVICE;

// ---- structures used by the interfaces ----

union LARGE_INTEGER {
  // The halves overlay QuadPart in little-endian order: LowPart 0 with HighPart 1 reads as
  // 4294967296. HighPart is signed because Seek moves can be negative; a move of -1 is LowPart
  // 0xFFFFFFFF with HighPart -1.
  struct {
    DWORD LowPart;
    LONG HighPart;
  } u;
  LONGLONG QuadPart;
};
union ULARGE_INTEGER {
  struct {
    DWORD LowPart;
    DWORD HighPart;
  } u;
  ULONGLONG QuadPart;
};

struct STATSTG {
  // By COM convention a name filled in by Stat comes from the task allocator and is freed by the
  // caller; it is null when the caller asked for no name.
  LPOLESTR pwcsName;
  DWORD type;
  ULARGE_INTEGER cbSize;
  FILETIME mtime;
  FILETIME ctime;
  FILETIME atime;
  DWORD grfMode;
  DWORD grfLocksSupported;
  CLSID clsid;
  DWORD grfStateBits;
  DWORD reserved;
};

// The origin decides how Seek reads its move. In a 100-byte stream, STREAM_SEEK_END with -10 lands
// on 90, and STREAM_SEEK_CUR with 0 merely reports the current position.
inline constexpr DWORD STREAM_SEEK_SET = 0;
inline constexpr DWORD STREAM_SEEK_CUR = 1;
inline constexpr DWORD STREAM_SEEK_END = 2;

struct FORMATETC {
  CLIPFORMAT cfFormat;
  // Null means the format does not depend on a device. The enumerator from SHCreateStdEnumFmtEtc
  // hands out only null here, so formats that differ just by device look the same after passing
  // through it.
  DVTARGETDEVICE* ptd;
  DWORD dwAspect;
  LONG lindex;
  // In a request this is a mask of acceptable media: TYMED_HGLOBAL | TYMED_ISTREAM is 5. In a
  // STGMEDIUM the field of the same name holds the single medium actually delivered.
  DWORD tymed;
};
using LPFORMATETC = FORMATETC*;

// A tagged union: tymed says which member is live, and reading another one misinterprets a handle
// as a pointer or the reverse. Set tymed and the matching member together.
struct STGMEDIUM {
  DWORD tymed;
  union {
    HBITMAP hBitmap;
    HMETAFILEPICT hMetaFilePict;
    HENHMETAFILE hEnhMetaFile;
    HGLOBAL hGlobal;
    LPOLESTR lpszFileName;
    IStream* pstm;
    IStorage* pstg;
  };
  // Decides who frees the medium. When null, the receiver frees the handle, file or interface
  // according to tymed; when set, the provider keeps control of the storage and is told through
  // Release on this pointer.
  IUnknown* pUnkForRelease;
};
using LPSTGMEDIUM = STGMEDIUM*;

inline constexpr DWORD TYMED_NULL = 0;
inline constexpr DWORD TYMED_HGLOBAL = 1;
inline constexpr DWORD TYMED_FILE = 2;
inline constexpr DWORD TYMED_ISTREAM = 4;
inline constexpr DWORD TYMED_ISTORAGE = 8;
inline constexpr DWORD TYMED_GDI = 16;
inline constexpr DWORD TYMED_MFPICT = 32;
inline constexpr DWORD TYMED_ENHMF = 64;
inline constexpr DWORD DVASPECT_CONTENT = 1;
inline constexpr DWORD DVASPECT_THUMBNAIL = 2;
inline constexpr DWORD DVASPECT_ICON = 4;
inline constexpr DWORD DVASPECT_DOCPRINT = 8;
inline constexpr DWORD DATADIR_GET = 1;
inline constexpr DWORD DATADIR_SET = 2;

// The drag source offers a mask of allowed effects through *pdwEffect and the target replaces it
// with the one it chose. COPY | MOVE arrives as 3, and the target answers 1, 2 or 0.
inline constexpr DWORD DROPEFFECT_NONE = 0;
inline constexpr DWORD DROPEFFECT_COPY = 1;
inline constexpr DWORD DROPEFFECT_MOVE = 2;
inline constexpr DWORD DROPEFFECT_LINK = 4;
// A flag added to a real effect, so test effects by masking and not by equality: copying while
// scrolling is 0x80000001.
inline constexpr DWORD DROPEFFECT_SCROLL = 0x80000000u;
inline constexpr DWORD MK_LBUTTON = 0x0001;
inline constexpr DWORD MK_RBUTTON = 0x0002;
inline constexpr DWORD MK_SHIFT = 0x0004;
inline constexpr DWORD MK_CONTROL = 0x0008;
inline constexpr DWORD MK_MBUTTON = 0x0010;

// Filled by IEnumConnections::Next. Each pUnk carries a reference the caller has to release;
// dwCookie is the value that Unadvise accepts for that connection.
struct CONNECTDATA {
  IUnknown* pUnk;
  DWORD dwCookie;
};

struct CONTROLINFO {
  ULONG cb;
  HACCEL hAccel;
  USHORT cAccel;
  DWORD dwFlags;
};

// DoVerb takes a signed number because the standard verbs from SHOW down are negative, while zero
// and the positive numbers belong to the object's own verb list.
inline constexpr LONG OLEIVERB_PRIMARY = 0;
inline constexpr LONG OLEIVERB_SHOW = -1;
inline constexpr LONG OLEIVERB_OPEN = -2;
inline constexpr LONG OLEIVERB_HIDE = -3;
inline constexpr LONG OLEIVERB_UIACTIVATE = -4;
inline constexpr LONG OLEIVERB_INPLACEACTIVATE = -5;
inline constexpr LONG OLEIVERB_DISCARDUNDOSTATE = -6;
inline constexpr DWORD OLECLOSE_SAVEIFDIRTY = 0;
inline constexpr DWORD OLECLOSE_NOSAVE = 1;
inline constexpr DWORD OLECLOSE_PROMPTSAVE = 2;
// Bits combined in the status that GetMiscStatus returns; all five together give 0x20191.
inline constexpr DWORD OLEMISC_RECOMPOSEONRESIZE = 0x1;
inline constexpr DWORD OLEMISC_CANTLINKINSIDE = 0x10;
inline constexpr DWORD OLEMISC_INSIDEOUT = 0x80;
inline constexpr DWORD OLEMISC_ACTIVATEWHENVISIBLE = 0x100;
// Tells the container to call SetClientSite before it loads or initialises the object, for
// controls that read ambient properties from the site while loading.
inline constexpr DWORD OLEMISC_SETCLIENTSITEFIRST = 0x20000;

// Values are assigned by position, so an enumerator inserted in the middle renumbers the rest.
// TKIND_DISPATCH is 4 and TKIND_COCLASS 5; TKIND_MAX is 8, the count of kinds and not a kind
// itself.
enum TYPEKIND : INT {
  TKIND_ENUM = 0,
  TKIND_RECORD,
  TKIND_MODULE,
  TKIND_INTERFACE,
  TKIND_DISPATCH,
  TKIND_COCLASS,
  TKIND_ALIAS,
  TKIND_UNION,
  TKIND_MAX
};

// Obtained from ITypeInfo::GetTypeAttr and owned by the type information. It goes back through
// ReleaseTypeAttr on the same ITypeInfo and must not be freed directly.
struct TYPEATTR {
  GUID guid;
  LCID lcid;
  DWORD dwReserved;
  MEMBERID memidConstructor;
  MEMBERID memidDestructor;
  LPOLESTR lpstrSchema;
  ULONG cbSizeInstance;
  TYPEKIND typekind;
  WORD cFuncs;
  WORD cVars;
  WORD cImplTypes;
  WORD cbSizeVft;
  WORD cbAlignment;
  WORD wTypeFlags;
  WORD wMajorVerNum;
  WORD wMinorVerNum;
};

enum TrustLevel : INT { BaseTrust = 0, PartialTrust = 1, FullTrust = 2 };

// The Office add-in enumerations.
enum ext_ConnectMode : INT {
  // The host sends these numbers across the interface boundary, so they are part of the contract
  // and cannot be renumbered.
  ext_cm_AfterStartup = 0,
  ext_cm_Startup = 1,
  ext_cm_External = 2,
  ext_cm_CommandLine = 3,
  ext_cm_Solution = 4,
  ext_cm_UISetup = 5,
};
enum ext_DisconnectMode : INT {
  ext_dm_HostShutdown = 0,
  ext_dm_UserClosed = 1,
  ext_dm_UISetupComplete = 2,
  ext_dm_SolutionClosed = 3,
};

// ---- the identity interfaces ----

struct IUnknown {
  // The text is parsed at compile time, so a bad layout stops the build but a wrong digit does
  // not. Each interface below redeclares iid and base_interface to hide the inherited pair.
  // Forgetting them still compiles and still satisfies the Interface concept, but ComPtr::as would
  // then query for the parent's identifier and store the result under the derived type.
  static constexpr IID iid = oleauto::guid("00000000-0000-0000-C000-000000000046");
  using base_interface = void;
  // On failure *ppvObject has to be null. ComPtr::as ignores the HRESULT and treats whatever is in
  // the slot as a reference it owns, so a leftover pointer would later be released without having
  // been counted.
  STDMETHOD(QueryInterface)(REFIID riid, void** ppvObject) = 0;
  STDMETHOD_(ULONG, AddRef)() = 0;
  // The object may be destroyed during this call. ComPtr::reset clears its own pointer first, so
  // code re-entered from the destructor finds the ComPtr empty.
  STDMETHOD_(ULONG, Release)() = 0;

 protected:
  // Protected so that an object cannot be deleted through an IUnknown pointer, and not virtual
  // because a virtual destructor would take table slots. The three methods must hold slots 0 to 2,
  // with the derived methods starting at 3.
  ~IUnknown() = default;
};
using LPUNKNOWN = IUnknown*;

struct IInspectable : IUnknown {
  static constexpr IID iid = oleauto::guid("AF86E2E0-B12D-4C6A-9C5A-D7AA65101E90");
  using base_interface = IUnknown;
  // The callee allocates the array with the task allocator and the caller frees it; iidCount gives
  // its length.
  STDMETHOD(GetIids)(ULONG* iidCount, IID** iids) = 0;
  STDMETHOD(GetRuntimeClassName)(HSTRING* className) = 0;
  STDMETHOD(GetTrustLevel)(TrustLevel* trustLevel) = 0;
};

// Lets a holder refer to an object without keeping it alive. Success alone does not prove the
// object still exists, so check the resolved pointer, which is a counted reference when not null.
struct IWeakReference : IUnknown {
  static constexpr IID iid = oleauto::guid("00000037-0000-0000-C000-000000000046");
  using base_interface = IUnknown;
  // Answers S_OK with a null object when the object is gone.
  STDMETHOD(Resolve)(REFIID riid, IInspectable** objectReference) = 0;
};

struct IWeakReferenceSource : IUnknown {
  static constexpr IID iid = oleauto::guid("00000038-0000-0000-C000-000000000046");
  using base_interface = IUnknown;
  STDMETHOD(GetWeakReference)(IWeakReference** weakReference) = 0;
};

// A marker without methods: answering QueryInterface for it promises that the pointer may be
// called directly from any apartment. Add it only to objects whose methods tolerate calls from
// several threads.
struct IAgileObject : IUnknown {
  static constexpr IID iid = oleauto::guid("94EA2B94-E9CC-49E0-C0FF-EE64CA8F5B90");
  using base_interface = IUnknown;
};

struct ISequentialStream : IUnknown {
  static constexpr IID iid = oleauto::guid("0C733A30-2A1C-11CE-ADE5-00AA0044773D");
  using base_interface = IUnknown;
  // Reaching the end is not an error. With 10 bytes left and cb of 16, *pcbRead becomes 10 and the
  // HRESULT may still be a success code, so loops have to go by the count.
  STDMETHOD(Read)(void* pv, ULONG cb, ULONG* pcbRead) = 0;
  STDMETHOD(Write)(const void* pv, ULONG cb, ULONG* pcbWritten) = 0;
};

struct IStream : ISequentialStream {
  static constexpr IID iid = oleauto::guid("0000000C-0000-0000-C000-000000000046");
  using base_interface = ISequentialStream;
  STDMETHOD(Seek)(LARGE_INTEGER dlibMove, DWORD dwOrigin, ULARGE_INTEGER* plibNewPosition) = 0;
  STDMETHOD(SetSize)(ULARGE_INTEGER libNewSize) = 0;
  // Copies from this stream's current position to the current position of pstm and advances both,
  // so rewind the source first when its whole content is wanted.
  STDMETHOD(CopyTo)
  (IStream* pstm, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead, ULARGE_INTEGER* pcbWritten) = 0;
  STDMETHOD(Commit)(DWORD grfCommitFlags) = 0;
  STDMETHOD(Revert)() = 0;
  STDMETHOD(LockRegion)(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb, DWORD dwLockType) = 0;
  STDMETHOD(UnlockRegion)(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb, DWORD dwLockType) = 0;
  STDMETHOD(Stat)(STATSTG* pstatstg, DWORD grfStatFlag) = 0;
  // The clone shares the bytes but has its own position, which starts where this stream's position
  // is at the time of the call.
  STDMETHOD(Clone)(IStream** ppstm) = 0;
};

// The sender calls GetUnmarshalClass, GetMarshalSizeMax and MarshalInterface in that order. The
// packet written is then consumed by UnmarshalInterface, or dropped with ReleaseMarshalData; if
// neither happens, the references it holds leak.
struct IMarshal : IUnknown {
  static constexpr IID iid = oleauto::guid("00000003-0000-0000-C000-000000000046");
  using base_interface = IUnknown;
  STDMETHOD(GetUnmarshalClass)
  (REFIID riid, void* pv, DWORD dwDestContext, void* pvDestContext, DWORD mshlflags,
   CLSID* pCid) = 0;
  STDMETHOD(GetMarshalSizeMax)
  (REFIID riid, void* pv, DWORD dwDestContext, void* pvDestContext, DWORD mshlflags,
   DWORD* pSize) = 0;
  STDMETHOD(MarshalInterface)
  (IStream* pStm, REFIID riid, void* pv, DWORD dwDestContext, void* pvDestContext,
   DWORD mshlflags) = 0;
  STDMETHOD(UnmarshalInterface)(IStream* pStm, REFIID riid, void** ppv) = 0;
  STDMETHOD(ReleaseMarshalData)(IStream* pStm) = 0;
  STDMETHOD(DisconnectObject)(DWORD dwReserved) = 0;
};

struct IClassFactory : IUnknown {
  static constexpr IID iid = oleauto::guid("00000001-0000-0000-C000-000000000046");
  using base_interface = IUnknown;
  // A non-null pUnkOuter asks for aggregation. A class without support answers
  // CLASS_E_NOAGGREGATION, and one with support accepts only IID_IUnknown as riid in that case.
  STDMETHOD(CreateInstance)(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) = 0;
  // Locks are counted, so each TRUE needs a matching FALSE before the server may unload.
  STDMETHOD(LockServer)(BOOL fLock) = 0;
};

// ---- automation ----

struct ITypeInfo : IUnknown {
  // Being a subset, this table is numbered by this list: GetNames sits in slot 4, right after
  // GetTypeAttr in slot 3. The caller and the implementer of an ITypeInfo must both be compiled
  // against this declaration.
  static constexpr IID iid = oleauto::guid("00020401-0000-0000-C000-000000000046");
  using base_interface = IUnknown;
  STDMETHOD(GetTypeAttr)(TYPEATTR** ppTypeAttr) = 0;
  // Writes at most cMaxNames strings and reports the number in *pcNames. The member's own name
  // comes first, then its parameter names; the caller frees each BSTR.
  STDMETHOD(GetNames)(MEMBERID memid, BSTR* rgBstrNames, UINT cMaxNames, UINT* pcNames) = 0;
  STDMETHOD(GetIDsOfNames)(LPOLESTR* rgszNames, UINT cNames, MEMBERID* pMemId) = 0;
  STDMETHOD(Invoke)
  (PVOID pvInstance, MEMBERID memid, WORD wFlags, DISPPARAMS* pDispParams, VARIANT* pVarResult,
   EXCEPINFO* pExcepInfo, UINT* puArgErr) = 0;
  // Any of the four out-pointers may be null when that piece is not wanted. A memid of -1 asks
  // about the type itself instead of a member.
  STDMETHOD(GetDocumentation)
  (MEMBERID memid, BSTR* pBstrName, BSTR* pBstrDocString, DWORD* pdwHelpContext,
   BSTR* pBstrHelpFile) = 0;
  STDMETHOD_(void, ReleaseTypeAttr)(TYPEATTR* pTypeAttr) = 0;
};

struct IDispatch : IUnknown {
  static constexpr IID iid = oleauto::guid("00020400-0000-0000-C000-000000000046");
  using base_interface = IUnknown;
  STDMETHOD(GetTypeInfoCount)(UINT* pctinfo) = 0;
  STDMETHOD(GetTypeInfo)(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) = 0;
  // The first name is the member and the rest are its parameter names. Names that are not found
  // get -1 in rgDispId and the call answers DISP_E_UNKNOWNNAME, though the other entries may be
  // filled.
  STDMETHOD(GetIDsOfNames)
  (REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid, DISPID* rgDispId) = 0;
  // Positional arguments arrive in reverse: for f(a, b, c), rgvarg[0] is c and rgvarg[2] is a.
  // DISP_E_EXCEPTION means the details are in pExcepInfo, whose strings the caller then frees; on
  // a type mismatch puArgErr gives the index within rgvarg.
  STDMETHOD(Invoke)
  (DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams,
   VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) = 0;
};
using LPDISPATCH = IDispatch*;

struct IEnumVARIANT : IUnknown {
  static constexpr IID iid = oleauto::guid("00020404-0000-0000-C000-000000000046");
  using base_interface = IUnknown;
  // S_OK means all celt elements were delivered, S_FALSE fewer. Fetching 3 at a time from 5
  // elements gives S_OK with 3, then S_FALSE with 2, and those last 2 must still be used and
  // cleared. The other enumerators here follow the same rule.
  STDMETHOD(Next)(ULONG celt, VARIANT* rgVar, ULONG* pCeltFetched) = 0;
  STDMETHOD(Skip)(ULONG celt) = 0;
  STDMETHOD(Reset)() = 0;
  STDMETHOD(Clone)(IEnumVARIANT** ppEnum) = 0;
};

// The reading side of an error record. CreateErrorInfo returns an object that also answers
// ICreateErrorInfo, so a method fills it there, queries for this interface and passes that to
// SetErrorInfo.
struct IErrorInfo : IUnknown {
  static constexpr IID iid = oleauto::guid("1CF2B120-547D-101B-8E65-08002B2BD119");
  using base_interface = IUnknown;
  STDMETHOD(GetGUID)(GUID* pGUID) = 0;
  STDMETHOD(GetSource)(BSTR* pBstrSource) = 0;
  STDMETHOD(GetDescription)(BSTR* pBstrDescription) = 0;
  STDMETHOD(GetHelpFile)(BSTR* pBstrHelpFile) = 0;
  STDMETHOD(GetHelpContext)(DWORD* pdwHelpContext) = 0;
};

struct ICreateErrorInfo : IUnknown {
  static constexpr IID iid = oleauto::guid("22F03340-547D-101B-8E65-08002B2BD119");
  using base_interface = IUnknown;
  STDMETHOD(SetGUID)(REFGUID rguid) = 0;
  STDMETHOD(SetSource)(LPOLESTR szSource) = 0;
  STDMETHOD(SetDescription)(LPOLESTR szDescription) = 0;
  STDMETHOD(SetHelpFile)(LPOLESTR szHelpFile) = 0;
  STDMETHOD(SetHelpContext)(DWORD dwHelpContext) = 0;
};

struct ISupportErrorInfo : IUnknown {
  static constexpr IID iid = oleauto::guid("DF0B3D60-548F-101B-8E65-08002B2BD119");
  using base_interface = IUnknown;
  // Yes is S_OK and no is S_FALSE. Both pass a SUCCEEDED test, so compare with S_OK.
  STDMETHOD(InterfaceSupportsErrorInfo)(REFIID riid) = 0;
};

// Extends IUnknown and not IErrorInfo, so a pointer to one cannot be cast to the other;
// QueryInterface is the way between them even though they share the thread's slot.
struct IRestrictedErrorInfo : IUnknown {
  static constexpr IID iid = oleauto::guid("82BA7092-4C88-427D-A7BC-16DD93FEB67E");
  using base_interface = IUnknown;
  // Returns three separate strings, each to be freed by the caller. The error code sits between
  // them as the second argument, so keep the argument order in mind.
  STDMETHOD(GetErrorDetails)
  (BSTR* description, HRESULT* error, BSTR* restrictedDescription, BSTR* capabilitySid) = 0;
  STDMETHOD(GetReference)(BSTR* reference) = 0;
};

// ---- connection points ----

struct IEnumConnections : IUnknown {
  static constexpr IID iid = oleauto::guid("B196B287-BAB4-101A-B69C-00AA00341D07");
  using base_interface = IUnknown;
  STDMETHOD(Next)(ULONG cConnections, CONNECTDATA* rgcd, ULONG* pcFetched) = 0;
  STDMETHOD(Skip)(ULONG cConnections) = 0;
  STDMETHOD(Reset)() = 0;
  STDMETHOD(Clone)(IEnumConnections** ppEnum) = 0;
};

struct IEnumConnectionPoints : IUnknown {
  static constexpr IID iid = oleauto::guid("B196B285-BAB4-101A-B69C-00AA00341D07");
  using base_interface = IUnknown;
  // ppCP points to an array with room for cConnections pointers, and each pointer written carries
  // a reference to release.
  STDMETHOD(Next)(ULONG cConnections, IConnectionPoint** ppCP, ULONG* pcFetched) = 0;
  STDMETHOD(Skip)(ULONG cConnections) = 0;
  STDMETHOD(Reset)() = 0;
  STDMETHOD(Clone)(IEnumConnectionPoints** ppEnum) = 0;
};

struct IConnectionPoint : IUnknown {
  static constexpr IID iid = oleauto::guid("B196B286-BAB4-101A-B69C-00AA00341D07");
  using base_interface = IUnknown;
  STDMETHOD(GetConnectionInterface)(IID* pIID) = 0;
  STDMETHOD(GetConnectionPointContainer)(IConnectionPointContainer** ppCPC) = 0;
  // Queries pUnkSink for the interface named by GetConnectionInterface and answers
  // CONNECT_E_CANNOTCONNECT when the sink lacks it. The connection holds a reference to the sink
  // until Unadvise, so a sink that also holds the source forms a cycle that only Unadvise breaks.
  // Keep the cookie for that call.
  STDMETHOD(Advise)(IUnknown* pUnkSink, DWORD* pdwCookie) = 0;
  STDMETHOD(Unadvise)(DWORD dwCookie) = 0;
  STDMETHOD(EnumConnections)(IEnumConnections** ppEnum) = 0;
};

struct IConnectionPointContainer : IUnknown {
  static constexpr IID iid = oleauto::guid("B196B284-BAB4-101A-B69C-00AA00341D07");
  using base_interface = IUnknown;
  STDMETHOD(EnumConnectionPoints)(IEnumConnectionPoints** ppEnum) = 0;
  // riid names the outgoing interface that the sink implements, not one the container implements.
  // To receive application events, pass IID_EApplication, then call Advise on the point returned;
  // CONNECT_E_NOCONNECTION means there is no such point.
  STDMETHOD(FindConnectionPoint)(REFIID riid, IConnectionPoint** ppCP) = 0;
};

// ---- OLE controls and in-place activation ----

struct IOleWindow : IUnknown {
  static constexpr IID iid = oleauto::guid("00000114-0000-0000-C000-000000000046");
  using base_interface = IUnknown;
  STDMETHOD(GetWindow)(HWND* phwnd) = 0;
  STDMETHOD(ContextSensitiveHelp)(BOOL fEnterMode) = 0;
};

struct IOleInPlaceObject : IOleWindow {
  static constexpr IID iid = oleauto::guid("00000113-0000-0000-C000-000000000046");
  using base_interface = IOleWindow;
  STDMETHOD(InPlaceDeactivate)() = 0;
  STDMETHOD(UIDeactivate)() = 0;
  // The two rectangles differ when the object is partly scrolled out of view: with a position 200
  // wide and a clip 150 wide, the object keeps its 200-wide layout and shows 150. Resizing to the
  // clip would distort the content.
  STDMETHOD(SetObjectRects)(LPCRECT lprcPosRect, LPCRECT lprcClipRect) = 0;
  STDMETHOD(ReactivateAndUndo)() = 0;
};

// A class that implements both this and IOleInPlaceObject contains two IOleWindow bases, since the
// inheritance is not virtual. Converting it to IOleWindow* or IUnknown* is ambiguous until one
// branch is named, and QueryInterface must return the same branch each time for IUnknown.
struct IOleInPlaceActiveObject : IOleWindow {
  static constexpr IID iid = oleauto::guid("00000117-0000-0000-C000-000000000046");
  using base_interface = IOleWindow;
  // S_OK means the key was handled and S_FALSE that the container should process it. Both are
  // success codes, so test for S_OK.
  STDMETHOD(TranslateAccelerator)(LPMSG lpmsg) = 0;
  STDMETHOD(OnFrameWindowActivate)(BOOL fActivate) = 0;
  STDMETHOD(OnDocWindowActivate)(BOOL fActivate) = 0;
  STDMETHOD(ResizeBorder)(LPCRECT prcBorder, IOleInPlaceUIWindow* pUIWindow, BOOL fFrameWindow) = 0;
  STDMETHOD(EnableModeless)(BOOL fEnable) = 0;
};

struct IOleClientSite : IUnknown {
  static constexpr IID iid = oleauto::guid("00000118-0000-0000-C000-000000000046");
  using base_interface = IUnknown;
  STDMETHOD(SaveObject)() = 0;
  STDMETHOD(GetMoniker)(DWORD dwAssign, DWORD dwWhichMoniker, IMoniker** ppmk) = 0;
  STDMETHOD(GetContainer)(IOleContainer** ppContainer) = 0;
  STDMETHOD(ShowObject)() = 0;
  STDMETHOD(OnShowWindow)(BOOL fShow) = 0;
  STDMETHOD(RequestNewObjectLayout)() = 0;
};

// The object calls CanInPlaceActivate, OnInPlaceActivate, GetWindowContext and then OnUIActivate.
// Leaving runs the other way, with OnUIDeactivate before OnInPlaceDeactivate.
struct IOleInPlaceSite : IOleWindow {
  static constexpr IID iid = oleauto::guid("00000119-0000-0000-C000-000000000046");
  using base_interface = IOleWindow;
  STDMETHOD(CanInPlaceActivate)() = 0;
  STDMETHOD(OnInPlaceActivate)() = 0;
  STDMETHOD(OnUIActivate)() = 0;
  // Both interface pointers come back with a reference for the object to release. *ppDoc is null
  // when the document window is the frame window itself.
  STDMETHOD(GetWindowContext)
  (IOleInPlaceFrame** ppFrame, IOleInPlaceUIWindow** ppDoc, LPRECT lprcPosRect, LPRECT lprcClipRect,
   OLEINPLACEFRAMEINFO* lpFrameInfo) = 0;
  STDMETHOD(Scroll)(SIZE scrollExtant) = 0;
  STDMETHOD(OnUIDeactivate)(BOOL fUndoable) = 0;
  STDMETHOD(OnInPlaceDeactivate)() = 0;
  STDMETHOD(DiscardUndoState)() = 0;
  STDMETHOD(DeactivateAndUndo)() = 0;
  // A request and not a notice: the object does not move itself but waits for the container to
  // answer with SetObjectRects.
  STDMETHOD(OnPosRectChange)(LPCRECT lprcPosRect) = 0;
};

struct OLEINPLACEFRAMEINFO {
  // Set to the structure's size by the object before it calls GetWindowContext, so the container
  // knows how many fields it may fill.
  UINT cb;
  BOOL fMDIApp;
  HWND hwndFrame;
  HACCEL haccel;
  UINT cAccelEntries;
};

struct OLEMENUGROUPWIDTHS {
  // Groups alternate in the shared menu: the container counts its menus in 0, 2 and 4, the object
  // in 1, 3 and 5. The sums give positions: with 2 in element 0, the object's first menu goes in
  // at position 2.
  LONG width[6];
};
using HOLEMENU = HANDLE;
using BORDERWIDTHS = RECT;
using LPBORDERWIDTHS = RECT*;
using LPCBORDERWIDTHS = const RECT*;

struct IOleInPlaceUIWindow : IOleWindow {
  static constexpr IID iid = oleauto::guid("00000115-0000-0000-C000-000000000046");
  using base_interface = IOleWindow;
  STDMETHOD(GetBorder)(RECT* lprectBorder) = 0;
  // BORDERWIDTHS is a RECT whose fields are thicknesses, not coordinates: top = 30 asks for a
  // 30-pixel strip along the top edge. Ask here first, then claim the space with SetBorderSpace.
  STDMETHOD(RequestBorderSpace)(LPCBORDERWIDTHS pborderwidths) = 0;
  STDMETHOD(SetBorderSpace)(LPCBORDERWIDTHS pborderwidths) = 0;
  STDMETHOD(SetActiveObject)(IOleInPlaceActiveObject* pActiveObject, LPCOLESTR pszObjName) = 0;
};

struct IOleInPlaceFrame : IOleInPlaceUIWindow {
  static constexpr IID iid = oleauto::guid("00000116-0000-0000-C000-000000000046");
  using base_interface = IOleInPlaceUIWindow;
  // The object creates the empty menu, calls this, inserts its own menus and then calls SetMenu.
  // To undo it, call SetMenu with nulls, take out the object's menus and call RemoveMenus before
  // destroying the menu, so that neither side's submenus are destroyed with it.
  STDMETHOD(InsertMenus)(HMENU hmenuShared, OLEMENUGROUPWIDTHS* lpMenuWidths) = 0;
  STDMETHOD(SetMenu)(HMENU hmenuShared, HOLEMENU holemenu, HWND hwndActiveObject) = 0;
  STDMETHOD(RemoveMenus)(HMENU hmenuShared) = 0;
  STDMETHOD(SetStatusText)(LPCOLESTR pszStatusText) = 0;
  STDMETHOD(EnableModeless)(BOOL fEnable) = 0;
  STDMETHOD(TranslateAccelerator)(LPMSG lpmsg, WORD wID) = 0;
};

struct IOleObject : IUnknown {
  static constexpr IID iid = oleauto::guid("00000112-0000-0000-C000-000000000046");
  using base_interface = IUnknown;
  // The object keeps a counted reference to the site and releases the previous one. The container
  // passes null before letting go, which breaks the cycle between site and object.
  STDMETHOD(SetClientSite)(IOleClientSite* pClientSite) = 0;
  STDMETHOD(GetClientSite)(IOleClientSite** ppClientSite) = 0;
  STDMETHOD(SetHostNames)(LPCOLESTR szContainerApp, LPCOLESTR szContainerObj) = 0;
  STDMETHOD(Close)(DWORD dwSaveOption) = 0;
  STDMETHOD(SetMoniker)(DWORD dwWhichMoniker, IMoniker* pmk) = 0;
  STDMETHOD(GetMoniker)(DWORD dwAssign, DWORD dwWhichMoniker, IMoniker** ppmk) = 0;
  STDMETHOD(InitFromData)(IDataObject* pDataObject, BOOL fCreation, DWORD dwReserved) = 0;
  STDMETHOD(GetClipboardData)(DWORD dwReserved, IDataObject** ppDataObject) = 0;
  // For a positive verb it does not know, an object may run the primary verb and answer
  // OLEOBJ_S_INVALIDVERB. That is a success code, so SUCCEEDED does not prove the requested verb
  // ran.
  STDMETHOD(DoVerb)
  (LONG iVerb, LPMSG lpmsg, IOleClientSite* pActiveSite, LONG lindex, HWND hwndParent,
   LPCRECT lprcPosRect) = 0;
  // OLE_S_USEREG is also a success code, but it refers the caller to the registry; do not use the
  // out-pointer after it as if an enumerator had been returned.
  STDMETHOD(EnumVerbs)(IEnumOLEVERB** ppEnumOleVerb) = 0;
  STDMETHOD(Update)() = 0;
  STDMETHOD(IsUpToDate)() = 0;
  STDMETHOD(GetUserClassID)(CLSID* pClsid) = 0;
  STDMETHOD(GetUserType)(DWORD dwFormOfType, LPOLESTR* pszUserType) = 0;
  // Extents are in hundredths of a millimetre, 2540 to the inch, not pixels. At 96 dots per inch a
  // width of 200 pixels is 200 * 2540 / 96, about 5292.
  STDMETHOD(SetExtent)(DWORD dwDrawAspect, SIZEL* psizel) = 0;
  STDMETHOD(GetExtent)(DWORD dwDrawAspect, SIZEL* psizel) = 0;
  STDMETHOD(Advise)(IAdviseSink* pAdvSink, DWORD* pdwConnection) = 0;
  STDMETHOD(Unadvise)(DWORD dwConnection) = 0;
  STDMETHOD(EnumAdvise)(IEnumSTATDATA** ppenumAdvise) = 0;
  STDMETHOD(GetMiscStatus)(DWORD dwAspect, DWORD* pdwStatus) = 0;
  STDMETHOD(SetColorScheme)(LOGPALETTE* pLogpal) = 0;
};

struct IOleControl : IUnknown {
  static constexpr IID iid = oleauto::guid("B196B288-BAB4-101A-B69C-00AA00341D07");
  using base_interface = IUnknown;
  STDMETHOD(GetControlInfo)(CONTROLINFO* pCI) = 0;
  STDMETHOD(OnMnemonic)(MSG* pMsg) = 0;
  // A dispID of -1 means several properties may have changed, so the control has to read again all
  // the ambient values it uses.
  STDMETHOD(OnAmbientPropertyChange)(DISPID dispID) = 0;
  // Freezes nest: after two calls with TRUE, events resume only at the second FALSE.
  STDMETHOD(FreezeEvents)(BOOL bFreeze) = 0;
};

// ---- data transfer ----

struct IEnumFORMATETC : IUnknown {
  static constexpr IID iid = oleauto::guid("00000103-0000-0000-C000-000000000046");
  using base_interface = IUnknown;
  STDMETHOD(Next)(ULONG celt, FORMATETC* rgelt, ULONG* pceltFetched) = 0;
  STDMETHOD(Skip)(ULONG celt) = 0;
  STDMETHOD(Reset)() = 0;
  STDMETHOD(Clone)(IEnumFORMATETC** ppenum) = 0;
};

struct IDataObject : IUnknown {
  static constexpr IID iid = oleauto::guid("0000010E-0000-0000-C000-000000000046");
  using base_interface = IUnknown;
  // The provider allocates the medium here and the caller releases it. In GetDataHere the caller
  // supplies the medium and the provider only writes into it.
  STDMETHOD(GetData)(FORMATETC* pformatetcIn, STGMEDIUM* pmedium) = 0;
  STDMETHOD(GetDataHere)(FORMATETC* pformatetc, STGMEDIUM* pmedium) = 0;
  STDMETHOD(QueryGetData)(FORMATETC* pformatetc) = 0;
  STDMETHOD(GetCanonicalFormatEtc)(FORMATETC* pformatectIn, FORMATETC* pformatetcOut) = 0;
  // With fRelease TRUE a successful call passes ownership of the medium to the object, and the
  // caller must not free it. With FALSE the caller keeps it, so the object has to copy whatever it
  // wants to retain.
  STDMETHOD(SetData)(FORMATETC* pformatetc, STGMEDIUM* pmedium, BOOL fRelease) = 0;
  STDMETHOD(EnumFormatEtc)(DWORD dwDirection, IEnumFORMATETC** ppenumFormatEtc) = 0;
  STDMETHOD(DAdvise)
  (FORMATETC* pformatetc, DWORD advf, IAdviseSink* pAdvSink, DWORD* pdwConnection) = 0;
  STDMETHOD(DUnadvise)(DWORD dwConnection) = 0;
  STDMETHOD(EnumDAdvise)(IEnumSTATDATA** ppenumAdvise) = 0;
};

// A drag enters once, repeats DragOver, and ends in either DragLeave or Drop. DragOver gets no
// data object, so a target that needs one keeps a counted reference from DragEnter and must
// release it in both endings.
struct IDropTarget : IUnknown {
  static constexpr IID iid = oleauto::guid("00000122-0000-0000-C000-000000000046");
  using base_interface = IUnknown;
  STDMETHOD(DragEnter)(IDataObject* pDataObj, DWORD grfKeyState, POINTL pt, DWORD* pdwEffect) = 0;
  STDMETHOD(DragOver)(DWORD grfKeyState, POINTL pt, DWORD* pdwEffect) = 0;
  STDMETHOD(DragLeave)() = 0;
  STDMETHOD(Drop)(IDataObject* pDataObj, DWORD grfKeyState, POINTL pt, DWORD* pdwEffect) = 0;
};

struct IDropSource : IUnknown {
  static constexpr IID iid = oleauto::guid("00000121-0000-0000-C000-000000000046");
  using base_interface = IUnknown;
  // S_OK continues the drag; DRAGDROP_S_DROP and DRAGDROP_S_CANCEL end it. All three are success
  // codes, so the caller has to compare the exact value.
  STDMETHOD(QueryContinueDrag)(BOOL fEscapePressed, DWORD grfKeyState) = 0;
  STDMETHOD(GiveFeedback)(DWORD dwEffect) = 0;
};

// ---- the Office add-in interfaces (all dual: the IDispatch methods come first) ----

struct IDTExtensibility2 : IDispatch {
  static constexpr IID iid = oleauto::guid("B65AD801-ABAF-11D0-BB8B-00A0C90F2744");
  using base_interface = IDispatch;
  // Application and AddInInst are borrowed for the length of the call. To keep one, share it with
  // the ComPtr constructor, which adds a reference; adopt would release one that was never taken.
  STDMETHOD(OnConnection)
  (IDispatch* Application, ext_ConnectMode ConnectMode, IDispatch* AddInInst,
   SAFEARRAY** custom) = 0;
  // Drop the references to host objects and disconnect event sinks by this point, since a
  // remaining reference can keep the host process running.
  STDMETHOD(OnDisconnection)(ext_DisconnectMode RemoveMode, SAFEARRAY** custom) = 0;
  STDMETHOD(OnAddInsUpdate)(SAFEARRAY** custom) = 0;
  STDMETHOD(OnStartupComplete)(SAFEARRAY** custom) = 0;
  STDMETHOD(OnBeginShutdown)(SAFEARRAY** custom) = 0;
};

struct IRibbonExtensibility : IDispatch {
  static constexpr IID iid = oleauto::guid("000C0396-0000-0000-C000-000000000046");
  using base_interface = IDispatch;
  // RibbonID stays the host's. The returned text must be a newly allocated BSTR, because the host
  // frees it.
  STDMETHOD(GetCustomUI)(BSTR RibbonID, BSTR* RibbonXml) = 0;
};

struct IRibbonUI : IDispatch {
  static constexpr IID iid = oleauto::guid("000C03A7-0000-0000-C000-000000000046");
  using base_interface = IDispatch;
  // Makes the host discard its cached callback results and ask the add-in again when the controls
  // are next needed; it does not change a control by itself.
  STDMETHOD(Invalidate)() = 0;
  STDMETHOD(InvalidateControl)(BSTR ControlID) = 0;
  STDMETHOD(InvalidateControlMso)(BSTR ControlID) = 0;
  STDMETHOD(ActivateTab)(BSTR ControlID) = 0;
  STDMETHOD(ActivateTabMso)(BSTR ControlID) = 0;
  STDMETHOD(ActivateTabQ)(BSTR ControlID, BSTR Namespace) = 0;
};

struct IRibbonControl : IDispatch {
  static constexpr IID iid = oleauto::guid("000C0395-0000-0000-C000-000000000046");
  using base_interface = IDispatch;
  STDMETHOD(get_Id)(BSTR* Id) = 0;
  STDMETHOD(get_Context)(IDispatch** Context) = 0;
  STDMETHOD(get_Tag)(BSTR* Tag) = 0;
};

// The task pane and its events are reached by late binding; only their identities are declared.
struct _CustomTaskPane : IDispatch {
  static constexpr IID iid = oleauto::guid("000C033B-0000-0000-C000-000000000046");
  using base_interface = IDispatch;
};

// A dispinterface: VisibleStateChange (DISPID 1) and DockPositionStateChange (DISPID 2) arrive
// through Invoke.
struct _CustomTaskPaneEvents : IDispatch {
  static constexpr IID iid = oleauto::guid("000C033C-0000-0000-C000-000000000046");
  using base_interface = IDispatch;
};

struct ICTPFactory : IDispatch {
  static constexpr IID iid = oleauto::guid("000C033D-0000-0000-C000-000000000046");
  using base_interface = IDispatch;
  // CTPParentWindow is optional. A caller that leaves it out passes a VT_ERROR variant holding
  // DISP_E_PARAMNOTFOUND, not an empty one.
  STDMETHOD(CreateCTP)
  (BSTR CTPAxID, BSTR CTPTitle, VARIANT CTPParentWindow, _CustomTaskPane** CTPInst) = 0;
};

struct ICustomTaskPaneConsumer : IDispatch {
  static constexpr IID iid = oleauto::guid("000C033E-0000-0000-C000-000000000046");
  using base_interface = IDispatch;
  // The factory is borrowed, so take a reference to it if panes will be created after this call
  // returns.
  STDMETHOD(CTPFactoryAvailable)(ICTPFactory* CTPFactoryInst) = 0;
};

// The presentation application's events (a dual interface). The host raises them through Invoke
// with the DISPIDs below; the object arguments are the application's objects as IDispatch.
struct EApplication : IDispatch {
  static constexpr IID iid = oleauto::guid("914934C2-5A91-11CF-8700-00AA0060263B");
  using base_interface = IDispatch;
  // Table order and DISPIDs run in step. IDispatch takes slots 0 to 6, so an event's slot is its
  // DISPID - 2001 + 7: PresentationClose, 2004, is in slot 10 and the last, 2033, in slot 39. A
  // method inserted in the middle breaks both numberings.
  STDMETHOD(WindowSelectionChange)(IDispatch* Sel) = 0;                           // 2001
  // Through Invoke, Cancel arrives as a by-reference boolean. A sink that wants to cancel writes
  // VARIANT_TRUE, which is -1 and not 1, through the pointer.
  STDMETHOD(WindowBeforeRightClick)(IDispatch* Sel, VARIANT_BOOL* Cancel) = 0;    // 2002
  STDMETHOD(WindowBeforeDoubleClick)(IDispatch* Sel, VARIANT_BOOL* Cancel) = 0;   // 2003
  STDMETHOD(PresentationClose)(IDispatch* Pres) = 0;                              // 2004
  STDMETHOD(PresentationSave)(IDispatch* Pres) = 0;                               // 2005
  STDMETHOD(PresentationOpen)(IDispatch* Pres) = 0;                               // 2006
  STDMETHOD(NewPresentation)(IDispatch* Pres) = 0;                                // 2007
  STDMETHOD(PresentationNewSlide)(IDispatch* Sld) = 0;                            // 2008
  // With two arguments the reversed order of Invoke matters: rgvarg[1] is Pres and rgvarg[0] is
  // Wn. Both are IDispatch pointers, so swapping them raises no type error.
  STDMETHOD(WindowActivate)(IDispatch* Pres, IDispatch* Wn) = 0;                  // 2009
  STDMETHOD(WindowDeactivate)(IDispatch* Pres, IDispatch* Wn) = 0;                // 2010
  STDMETHOD(SlideShowBegin)(IDispatch* Wn) = 0;                                   // 2011
  STDMETHOD(SlideShowNextBuild)(IDispatch* Wn) = 0;                               // 2012
  STDMETHOD(SlideShowNextSlide)(IDispatch* Wn) = 0;                               // 2013
  STDMETHOD(SlideShowEnd)(IDispatch* Pres) = 0;                                   // 2014
  STDMETHOD(PresentationPrint)(IDispatch* Pres) = 0;                              // 2015
  STDMETHOD(SlideSelectionChanged)(IDispatch* SldRange) = 0;                      // 2016
  STDMETHOD(ColorSchemeChanged)(IDispatch* SldRange) = 0;                         // 2017
  STDMETHOD(PresentationBeforeSave)(IDispatch* Pres, VARIANT_BOOL* Cancel) = 0;   // 2018
  STDMETHOD(SlideShowNextClick)(IDispatch* Wn, IDispatch* nEffect) = 0;           // 2019
  STDMETHOD(AfterNewPresentation)(IDispatch* Pres) = 0;                           // 2020
  STDMETHOD(AfterPresentationOpen)(IDispatch* Pres) = 0;                          // 2021
  STDMETHOD(PresentationSync)(IDispatch* Pres, LONG SyncEventType) = 0;           // 2022
  STDMETHOD(SlideShowOnNext)(IDispatch* Wn) = 0;                                  // 2023
  STDMETHOD(SlideShowOnPrevious)(IDispatch* Wn) = 0;                              // 2024
  STDMETHOD(PresentationBeforeClose)(IDispatch* Pres, VARIANT_BOOL* Cancel) = 0;  // 2025
  STDMETHOD(ProtectedViewWindowOpen)(IDispatch* ProtViewWindow) = 0;              // 2026
  STDMETHOD(ProtectedViewWindowBeforeEdit)
  (IDispatch* ProtViewWindow,
   VARIANT_BOOL* Cancel) = 0;  // 2027
  STDMETHOD(ProtectedViewWindowBeforeClose)
  (IDispatch* ProtViewWindow, LONG ProtectedViewCloseReason,
   VARIANT_BOOL* Cancel) = 0;                                               // 2028
  STDMETHOD(ProtectedViewWindowActivate)(IDispatch* ProtViewWindow) = 0;    // 2029
  STDMETHOD(ProtectedViewWindowDeactivate)(IDispatch* ProtViewWindow) = 0;  // 2030
  STDMETHOD(PresentationCloseFinal)(IDispatch* Pres) = 0;                   // 2031
  STDMETHOD(AfterDragDropOnSlide)(IDispatch* Sld, FLOAT X, FLOAT Y) = 0;    // 2032
  STDMETHOD(AfterShapeSizeChange)(IDispatch* shp) = 0;                      // 2033
};

// ---- IID_ names for every interface above ----

#define CORVELLA_IID(name) inline constexpr const IID& IID_##name = name::iid
// Each name is a reference bound to the interface's own iid, not a second copy, so the two cannot
// drift apart. A new interface needs a line here, placed after its full definition.
CORVELLA_IID(IUnknown);
CORVELLA_IID(IInspectable);
CORVELLA_IID(IWeakReference);
CORVELLA_IID(IWeakReferenceSource);
CORVELLA_IID(IAgileObject);
CORVELLA_IID(ISequentialStream);
CORVELLA_IID(IStream);
CORVELLA_IID(IMarshal);
CORVELLA_IID(IClassFactory);
CORVELLA_IID(ITypeInfo);
CORVELLA_IID(IDispatch);
CORVELLA_IID(IEnumVARIANT);
CORVELLA_IID(IErrorInfo);
CORVELLA_IID(ICreateErrorInfo);
CORVELLA_IID(ISupportErrorInfo);
CORVELLA_IID(IRestrictedErrorInfo);
CORVELLA_IID(IEnumConnections);
CORVELLA_IID(IEnumConnectionPoints);
CORVELLA_IID(IConnectionPoint);
CORVELLA_IID(IConnectionPointContainer);
CORVELLA_IID(IOleWindow);
CORVELLA_IID(IOleInPlaceObject);
CORVELLA_IID(IOleInPlaceActiveObject);
CORVELLA_IID(IOleClientSite);
CORVELLA_IID(IOleInPlaceSite);
CORVELLA_IID(IOleInPlaceUIWindow);
CORVELLA_IID(IOleInPlaceFrame);
CORVELLA_IID(IOleObject);
CORVELLA_IID(IOleControl);
CORVELLA_IID(IEnumFORMATETC);
CORVELLA_IID(IDataObject);
CORVELLA_IID(IDropTarget);
CORVELLA_IID(IDropSource);
CORVELLA_IID(IDTExtensibility2);
CORVELLA_IID(IRibbonExtensibility);
CORVELLA_IID(IRibbonUI);
CORVELLA_IID(IRibbonControl);
CORVELLA_IID(_CustomTaskPane);
CORVELLA_IID(_CustomTaskPaneEvents);
CORVELLA_IID(ICTPFactory);
CORVELLA_IID(ICustomTaskPaneConsumer);
CORVELLA_IID(EApplication);
#undef CORVELLA_IID

// DISPIDs of the application events.
inline constexpr DISPID DISPID_EAPPLICATION_FIRST = 2001;
// Both bounds are inclusive and span 33 events. Raise this together with any method appended to
// EApplication, or a range check against it will miss the new event.
inline constexpr DISPID DISPID_EAPPLICATION_LAST = 2033;

namespace oleauto {

// __uuidof: the identifier of an interface type.
template <class I>
constexpr const IID& uuid_of() {
  // Returns a reference to a static member, which stays valid for the whole run, so the result may
  // be kept as a REFIID.
  return I::iid;
}

// True for the interface types declared with an iid.
template <class I>
concept Interface = requires {
  { I::iid } -> std::convertible_to<const IID&>;
  typename I::base_interface;
};

namespace detail {
template <class T>
void** ppv_cast(T** pp) {
  // Also rejects a struct that is only forward-declared, such as IMoniker, because its iid cannot
  // be seen.
  static_assert(Interface<T>, "IID_PPV_ARGS needs an interface pointer");
  return reinterpret_cast<void**>(pp);
}
}  // namespace detail

}  // namespace oleauto

// Expands to two arguments, the identifier and the slot, both derived from one expression so they
// cannot disagree: IDispatch** is stripped twice to IDispatch. The decltype operand is not
// evaluated, so app.put() runs once although ppType appears twice.
#define IID_PPV_ARGS(ppType)                                                          \
  oleauto::uuid_of<std::remove_pointer_t<std::remove_pointer_t<decltype(ppType)>>>(), \
      oleauto::detail::ppv_cast(ppType)
