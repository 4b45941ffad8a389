// The search field at the top of a key or behaviour table. The field is never narrower than its
// placeholder: a hidden copy of the text holds its width, so the hint is read whole.
import type { Ref } from "react";
import { Search } from "lucide-react";

export interface TableSearchProps {
  ref?: Ref<HTMLInputElement>;
  value: string;
  placeholder: string;
  onChange: (text: string) => void;
}

export function TableSearch({ ref, value, placeholder, onChange }: TableSearchProps) {
  return (
    <label className="dv-table__search">
      <Search size={15} aria-hidden="true" />
      <span className="dv-table__field">
        <input
          ref={ref}
          type="search"
          value={value}
          placeholder={placeholder}
          onChange={(e) => onChange(e.target.value)}
        />
        <span className="dv-table__sizer" aria-hidden="true">
          {placeholder}
        </span>
      </span>
    </label>
  );
}
