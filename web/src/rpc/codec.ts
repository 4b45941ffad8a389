// The keyboard's wire rules, applied by walking the generated descriptors. The library's own
// toBinary/fromBinary differ from what the firmware speaks in five ways, all handled here:
//  - a choice member is an `optional` field, so every member that arrives is kept (no oneof);
//  - a message field that occurs twice keeps only its last occurrence (no merging);
//  - a key whose value is 0, or any end-group key, ends the message being read instead of failing
//    it (field number 0 with another wire type is skipped like any unknown field);
//  - a known field that arrives with another wire type is skipped, not read as its own type;
//  - a packed repeated scalar is always written, also when empty (its key, then length 0).
// Unknown fields are skipped and not kept. Input that ends inside a field, or a wire type of 6
// or 7, fails the whole decode.
import { create, ScalarType } from "@bufbuild/protobuf";
import type { DescField, DescMessage, MessageShape } from "@bufbuild/protobuf";
import { BinaryReader, BinaryWriter, WireType } from "@bufbuild/protobuf/wire";
import { FeatureSet_FieldPresence } from "@bufbuild/protobuf/wkt";

type AnyMessage = Record<string, unknown>;

export function encodeMessage<Desc extends DescMessage>(desc: Desc, message: MessageShape<Desc>): Uint8Array {
  const writer = new BinaryWriter();
  writeMessage(writer, desc, message as unknown as AnyMessage);
  return writer.finish();
}

export function decodeMessage<Desc extends DescMessage>(desc: Desc, bytes: Uint8Array): MessageShape<Desc> {
  const reader = new BinaryReader(bytes);
  return readMessage(reader, desc, bytes.length) as MessageShape<Desc>;
}

// ---- writing ----

function writeMessage(writer: BinaryWriter, desc: DescMessage, message: AnyMessage): void {
  for (const field of sortedFields(desc)) {
    const value = message[field.localName];
    switch (field.fieldKind) {
      case "scalar":
      case "enum": {
        const type = field.fieldKind === "enum" ? ScalarType.INT32 : field.scalar;
        if (value === undefined || value === null) break;
        if (field.presence === FeatureSet_FieldPresence.IMPLICIT && isZero(type, value)) break;
        writer.tag(field.number, wireTypeOf(type));
        writeScalar(writer, type, value);
        break;
      }
      case "message":
        if (value === undefined || value === null) break;
        writer.tag(field.number, WireType.LengthDelimited).fork();
        writeMessage(writer, field.message, value as AnyMessage);
        writer.join();
        break;
      case "list": {
        const list = (value ?? []) as unknown[];
        if (field.listKind === "message") {
          for (const item of list) {
            writer.tag(field.number, WireType.LengthDelimited).fork();
            writeMessage(writer, field.message, item as AnyMessage);
            writer.join();
          }
          break;
        }
        const type = field.listKind === "enum" ? ScalarType.INT32 : field.scalar;
        if (field.packed) {
          writer.tag(field.number, WireType.LengthDelimited).fork();
          for (const item of list) writeScalar(writer, type, item);
          writer.join();
        } else {
          for (const item of list) {
            writer.tag(field.number, wireTypeOf(type));
            writeScalar(writer, type, item);
          }
        }
        break;
      }
      case "map":
        throw new Error(`map fields are not part of the keyboard protocol (${field.toString()})`);
    }
  }
}

function writeScalar(writer: BinaryWriter, type: ScalarType, value: unknown): void {
  switch (type) {
    case ScalarType.BOOL:
      writer.bool(value as boolean);
      break;
    case ScalarType.UINT32:
      writer.uint32(value as number);
      break;
    case ScalarType.INT32:
      writer.int32(value as number);
      break;
    case ScalarType.SINT32:
      writer.sint32(value as number);
      break;
    case ScalarType.STRING:
      writer.string(value as string);
      break;
    case ScalarType.BYTES:
      writer.bytes(value as Uint8Array);
      break;
    default:
      throw new Error(`scalar type ${ScalarType[type]} is not part of the keyboard protocol`);
  }
}

function isZero(type: ScalarType, value: unknown): boolean {
  switch (type) {
    case ScalarType.BOOL:
      return value === false;
    case ScalarType.STRING:
      return value === "";
    case ScalarType.BYTES:
      return (value as Uint8Array).length === 0;
    default:
      return value === 0;
  }
}

// ---- reading ----

function readMessage(reader: BinaryReader, desc: DescMessage, end: number): AnyMessage {
  const message = create(desc) as unknown as AnyMessage;
  const fields = fieldsByNumber(desc);
  while (reader.pos < end) {
    const key = reader.uint32();
    check(reader, end);
    const number = key >>> 3;
    const wireType = key & 7;
    if (key === 0 || wireType === WireType.EndGroup) {
      // The message ends here; whatever follows inside its bounds is ignored.
      reader.pos = end;
      break;
    }
    if (wireType > WireType.Bit32) throw new Error(`invalid wire type ${wireType} for field ${number}`);
    const field = fields.get(number);
    if (!field || !readField(reader, field, wireType, message)) {
      reader.skip(wireType, number);
    }
    check(reader, end);
  }
  return message;
}

/** Reads one occurrence of a known field; false when its wire type is not the field's. */
function readField(reader: BinaryReader, field: DescField, wireType: WireType, message: AnyMessage): boolean {
  switch (field.fieldKind) {
    case "scalar":
    case "enum": {
      const type = field.fieldKind === "enum" ? ScalarType.INT32 : field.scalar;
      if (wireType !== wireTypeOf(type)) return false;
      message[field.localName] = readScalar(reader, type);
      return true;
    }
    case "message": {
      if (wireType !== WireType.LengthDelimited) return false;
      message[field.localName] = readNested(reader, field.message);
      return true;
    }
    case "list": {
      const list = message[field.localName] as unknown[];
      if (field.listKind === "message") {
        if (wireType !== WireType.LengthDelimited) return false;
        list.push(readNested(reader, field.message));
        return true;
      }
      const type = field.listKind === "enum" ? ScalarType.INT32 : field.scalar;
      const elementWireType = wireTypeOf(type);
      if (wireType === elementWireType) {
        list.push(readScalar(reader, type));
        return true;
      }
      if (wireType !== WireType.LengthDelimited || elementWireType === WireType.LengthDelimited) return false;
      const length = reader.uint32();
      const end = reader.pos + length;
      check(reader, end);
      while (reader.pos < end) {
        list.push(readScalar(reader, type));
        check(reader, end);
      }
      return true;
    }
    case "map":
      return false;
  }
}

function readNested(reader: BinaryReader, desc: DescMessage): AnyMessage {
  const length = reader.uint32();
  const end = reader.pos + length;
  check(reader, end);
  return readMessage(reader, desc, end);
}

function readScalar(reader: BinaryReader, type: ScalarType): unknown {
  switch (type) {
    case ScalarType.BOOL:
      return reader.bool();
    case ScalarType.UINT32:
      return reader.uint32();
    case ScalarType.INT32:
      return reader.int32();
    case ScalarType.SINT32:
      return reader.sint32();
    case ScalarType.STRING:
      return reader.string();
    case ScalarType.BYTES:
      return reader.bytes().slice();
    default:
      throw new Error(`scalar type ${ScalarType[type]} is not part of the keyboard protocol`);
  }
}

/** Fails when a read went past the end of the input or of the enclosing message. */
function check(reader: BinaryReader, end: number): void {
  if (reader.pos > reader.len || reader.pos > end) throw new RangeError("message truncated");
}

// ---- descriptors ----

function wireTypeOf(type: ScalarType): WireType {
  return type === ScalarType.STRING || type === ScalarType.BYTES ? WireType.LengthDelimited : WireType.Varint;
}

const sortedCache = new WeakMap<DescMessage, DescField[]>();
function sortedFields(desc: DescMessage): DescField[] {
  let fields = sortedCache.get(desc);
  if (!fields) {
    fields = [...desc.fields].sort((a, b) => a.number - b.number);
    sortedCache.set(desc, fields);
  }
  return fields;
}

const byNumberCache = new WeakMap<DescMessage, Map<number, DescField>>();
function fieldsByNumber(desc: DescMessage): Map<number, DescField> {
  let fields = byNumberCache.get(desc);
  if (!fields) {
    fields = new Map(desc.fields.map((f) => [f.number, f]));
    byNumberCache.set(desc, fields);
  }
  return fields;
}
