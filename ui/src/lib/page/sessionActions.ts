// The main screen's actions that erase something: a new session and the
// counter reset. They ask first when there is something to lose, and what goes
// is kept in the session archive before it goes.
import type { SessionState } from '$lib/session/flow';
import type { ArchiveEntry } from '$lib/storage/archive';
import {
  newSessionQuestion,
  resetCountersQuestion,
  sessionHasContent,
  sessionSummaryText,
  type Question
} from '$lib/views/confirmView';
import { newSessionOptions, type NewSessionDraft } from '$lib/views/newSessionView';
import type { JournalControls } from '$lib/journal/install';

export interface SessionActionsDeps {
  state(): SessionState;
  persistence: { archiveSession(): ArchiveEntry };
  journal: Pick<JournalControls, 'startNewSession' | 'resetSessionCounters'>;
  /** The new-session panel's fields, read when the session starts. */
  draft(): NewSessionDraft;
  keepHistory(): boolean;
  /** A question on screen; `run` goes once the player confirms. */
  ask(question: Question & { run: () => void }): void;
  /** The new session has started; the finished one's summary, if it held anything. */
  started(summary: string | null): void;
}

export interface SessionActions {
  /** "Valider & démarrer". */
  validateNewSession(): void;
  /** "Réinitialiser les compteurs" (↻). */
  resetCounters(): void;
}

export function createSessionActions(deps: SessionActionsDeps): SessionActions {
  const ask = (question: Question | null, run: () => void) => {
    if (question) deps.ask({ ...question, run });
    else run();
  };
  const archiveIfAny = () =>
    sessionHasContent(deps.state()) ? deps.persistence.archiveSession() : null;
  const startNewSession = () => {
    const finished = archiveIfAny();
    void deps.journal.startNewSession(
      newSessionOptions(deps.state(), deps.draft(), deps.keepHistory())
    );
    // The finished session's figures stay on screen until the player closes them.
    deps.started(finished ? sessionSummaryText(finished) : null);
  };
  return {
    validateNewSession() {
      ask(newSessionQuestion(deps.state(), deps.keepHistory()), startNewSession);
    },
    resetCounters() {
      ask(resetCountersQuestion(deps.state()), () => {
        archiveIfAny();
        void deps.journal.resetSessionCounters();
      });
    }
  };
}
