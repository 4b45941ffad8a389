// The task card window's page: it follows the requests the capsule page hands over, tells the
// native side when it has rendered one (which shows the window), and fades the card in or out one
// frame after that answer.
import { useEffect, useRef, useState } from "react";
import { useNativeEvent } from "../../bridge/useNativeEvent";
import {
  floatingDetailAction,
  floatingGetDetail,
  type FloatingDetailAction,
  type FloatingDetailRequest,
} from "../../bridge/commands/floating";
import type { FloatingDetailView } from "../detailView";
import { FloatingDetailCard } from "./FloatingDetailCard";
import "../floating.css";

type Request = FloatingDetailRequest<FloatingDetailView>;

const act = (action: FloatingDetailAction) => void floatingDetailAction(action).catch(() => {});

export function FloatingDetailWindow() {
  const [request, setRequest] = useState<Request | null>(null);
  const [shownVisible, setShownVisible] = useState(false);
  const cardRef = useRef<HTMLDivElement>(null);

  // The request handed over before this page listened is read once the subscription stands.
  const heard = useRef(false);
  useNativeEvent<Request | null>(
    true,
    "floating-detail-update",
    (payload) => {
      heard.current = true;
      setRequest(payload);
    },
    {
      onListening: (current) =>
        floatingGetDetail<FloatingDetailView>().then(
          (stored) => current() && !heard.current && setRequest(stored),
          () => {},
        ),
    },
  );

  useEffect(() => {
    if (!request) {
      setShownVisible(false);
      return;
    }
    const { view, revision } = request;
    const theme = view.model.theme;
    if (theme) document.documentElement.dataset.theme = theme;
    document.body.classList.toggle("dv-floating-opaque", view.opaque === true);
    let current = true;
    let frame = 0;
    floatingDetailAction(view.focusRequested ? "ready-focus" : "ready", revision).then(
      () => {
        if (!current) return;
        frame = requestAnimationFrame(() => {
          if (!current) return;
          setShownVisible(view.visible);
          if (view.focusRequested) cardRef.current?.querySelector("button")?.focus();
        });
      },
      () => {},
    );
    return () => {
      current = false;
      cancelAnimationFrame(frame);
    };
  }, [request]);

  return (
    <div className="floating-shell" ref={cardRef}>
      {request && <FloatingDetailCard view={request.view} visible={shownVisible} action={act} />}
    </div>
  );
}
